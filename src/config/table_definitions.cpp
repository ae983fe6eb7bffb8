/*
 * Holds one table-definition document and keeps its stamps, its property list and its listeners in
 * step with it. LoadTableXML reads the file and passes the result to SetTableXML, which completes
 * the stamps, refills the properties and then signals. Saves made on the way signal too, so one
 * load can emit Saved, then Replaced, then Loaded. The document is a shared handle: changes made
 * through a copy of it show up here.
 */
#include "config/table_definitions.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "config/unix_time.h"
#include "platform/exception.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>

namespace qmx {
namespace {

const QString kTablesFile = QStringLiteral("Tables.XML");

bool hasTablesRoot(const QDomDocument& document)
{
    return document.documentElement().tagName() == u"TABLES";
}

}  // namespace

TableDefinitions::TableDefinitions(ProfileDocumentStore& store, TQuillLogFunction log, TableVersionUpgrade upgrade,
                                   QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_upgrade(std::move(upgrade))
{
}

double TableDefinitions::documentVersion(const QDomDocument& document)
{
    const double version = XMLAttribAsFLoat(document.documentElement(), QStringLiteral("VERSION"), 0);
    // "nan" or "inf" would pass as a number; as 0 it is treated like a missing version.
    return std::isfinite(version) ? version : 0;
}

void TableDefinitions::SetTableXML(const QDomDocument& document)
{
    // This shares the document and does not copy it, so the stamps set below also appear in the
    // caller's document.
    m_tableXML = document;
    // Only a TABLES root carries the stamps; anything else is held as it is and never saved here.
    if (hasTablesRoot(m_tableXML))
        fillMissingStamps();
    // Without a document the list is emptied: its lines would name elements of a document no
    // longer held, and be copied into the next profile's database.
    LoadTableProperties();
    Q_EMIT documentChanged(Change::Replaced);
}

void TableDefinitions::fillMissingStamps()
{
    QDomElement root = m_tableXML.documentElement();
    const QFileInfo file(m_store.documentPath(kTablesFile, true));
    // The file's time has to be read before the first save below, which rewrites the file. That
    // save passes false to keep this older time instead of stamping the current one.
    if (XMLAttribAsInteger(root, QStringLiteral("MTIME"), 0, -1, -1) == 0 && file.exists()) {
        SetXMLAttribAsInt(root, QStringLiteral("MTIME"), LocalTimeToUNIXUTC(file.lastModified()));
        saveNormalised(false);
    }
    const double version = documentVersion(m_tableXML);
    if (version == 0) {
        // A document without a version is taken as current and does not go through the upgrade.
        SetXMLAttribAsInt(root, QStringLiteral("VERSION"), kCurrentVersion);
        saveNormalised(false);
    } else if (m_upgrade && m_upgrade(m_tableXML, version)) {
        // The upgrade is asked for every version other than 0, kCurrentVersion included, and its
        // result alone decides on the save. A changed document gets a new MTIME.
        saveNormalised(true);
    }
}

void TableDefinitions::saveNormalised(bool stampMTime)
{
    try {
        SaveTableFile(stampMTime, true);
    } catch (const QmxException& e) {
        m_log(QStringLiteral("SetTableXML : %1").arg(e.message()), LogColor::Red);
    }
}

void TableDefinitions::LoadTableXML()
{
    m_tableXML = QDomDocument();
    QDomDocument loaded;
    m_store.LoadXmlFromFile(loaded, QStringLiteral("Table"), kTablesFile, true, true);
    // The load result is not tested: after a failed load the null document goes through the same
    // path and clears the properties of the previous profile.
    SetTableXML(loaded);
    if (hasTablesRoot(m_tableXML))
        Q_EMIT documentChanged(Change::Loaded);
}

void TableDefinitions::SaveTableFile(bool stampMTime, bool backup)
{
    if (m_tableXML.isNull())
        return;
    if (stampMTime)
        SetXMLAttribAsInt(m_tableXML.documentElement(), QStringLiteral("MTIME"),
                          LocalTimeToUNIXUTC(QDateTime::currentDateTime()));
    // When SaveXML raises, the signal below is not sent, but an MTIME stamped above stays in the
    // held document.
    m_store.SaveXML(m_tableXML, true, backup, kTablesFile);
    Q_EMIT documentChanged(Change::Saved);
}

void TableDefinitions::LoadTableProperties()
{
    m_tableProperties.clear();
    // On a null document each lookup gives a null element, so the loop does not run and the list
    // stays empty.
    const QDomElement properties = m_tableXML.documentElement().firstChildElement(QStringLiteral("PROPERTIES"));
    for (QDomElement p = properties.firstChildElement(QStringLiteral("PROPERTY")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("PROPERTY"))) {
        const QString name = XMLAttribAsString(p, QStringLiteral("NAME"), QStringLiteral("?"));
        // The element is a handle into the held document, so an edit through it changes the
        // document, while the name and value stored here stay as read until the next refill.
        m_tableProperties.append({name, propertyValue(p), p});
    }
}

QStringList TableDefinitions::TablePropertyLines() const
{
    QStringList lines;
    for (const TableProperty& property : m_tableProperties)
        lines.append(property.line());
    return lines;
}

void TableDefinitions::CopyTablePropertiesToDB(
    const std::function<void(const QString& name, const QString& value)>& updateSyncProperty) const
{
    for (const TableProperty& property : m_tableProperties) {
        if (!property.value.isEmpty())
            updateSyncProperty(property.name, property.value);
    }
}

}  // namespace qmx
