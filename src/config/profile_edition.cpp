/*
 * Works out the edition code of the current profile and repairs the stored one on the way. A
 * reading fills gaps in the table definitions' root from config.xml, then may turn RMSHQ into a
 * server or client code and copy the database connection string in the registry to match. The
 * edition name is settled first, because that choice rests on it. Changes gather in the shared
 * document and go to disk in one save at the end. A failed save or registry write is logged, and
 * the code is still returned.
 */
#include "config/profile_edition.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "platform/exception.h"
#include "platform/registry.h"

namespace qmx {
namespace {

const QString kEditionCode = QStringLiteral("EDITIONCODE");
const QString kEditionName = QStringLiteral("EDITIONNAME");
const QString kSettings = QStringLiteral("Settings");
const QString kDefaultCode = QStringLiteral("RMSSO");
const QString kDefaultName = QStringLiteral("RMS");
const QString kHeadquarters = QStringLiteral("RMSHQ");

// The connection wizard's key of the edition's connection name.
QString connectionKey(const QString& editionCode)
{
    return QStringLiteral("Software\\Quillmart Limited\\") + WebstoreProfiles::standardDatabaseProfile() +
           QStringLiteral(" - ") + editionCode;
}

QString stepError(const QString& step, const QString& message)
{
    return QStringLiteral("%1 : %2").arg(step, message);
}

}  // namespace

void migrateConnectionString(const QString& oldEditionCode, const QString& newEditionCode,
                             const DebugLineFunction& debugLine)
{
    const QString database = QStringLiteral("Database");
    const QString oldDatabase = QStringLiteral("OldDatabase");
    const QString connectionString = RegistryKey(RegistryRoot::CurrentUser, connectionKey(oldEditionCode)).readString(database);
    // Returning here, before the new key is created, leaves the registry untouched when there is
    // nothing to copy.
    if (connectionString.isEmpty())
        return;
    RegistryKey key(RegistryRoot::CurrentUser, connectionKey(newEditionCode));
    QString failure;
    // The chain stops at the first step that fails, so a Database value that cannot be renamed is
    // not overwritten either. Example: the old name holds A and the new one holds B without an
    // OldDatabase; afterwards OldDatabase is B and Database is A. With an OldDatabase already
    // there, that one stays and B is replaced by A.
    if (!key.create())
        failure = QStringLiteral("the key cannot be created");
    else if (key.hasValue(database) && !key.hasValue(oldDatabase) && !key.renameValue(database, oldDatabase))
        failure = QStringLiteral("the value Database cannot be kept as OldDatabase");
    else if (!key.writeString(database, connectionString) || !key.sync())
        failure = QStringLiteral("the value Database cannot be written");
    if (!failure.isEmpty() && debugLine)
        debugLine(QStringLiteral("ERROR: Hit exception while writing DB connection string for Qmx Sync: ") + failure +
                  QStringLiteral(" (") + key.path() + QLatin1Char(')'));
}

ProfileEdition::ProfileEdition(TableDefinitions& tables, TXMLIniFile& iniFile, TQuillLogFunction log,
                               DebugLineFunction debugLine)
    : m_tables(tables)
    , m_iniFile(iniFile)
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_debugLine(debugLine ? std::move(debugLine) : DebugLineFunction([](const QString&) {}))
{
}

QString ProfileEdition::getProfileEditionCode()
{
    const QDomDocument& tableXML = m_tables.TableXML();
    if (tableXML.isNull())
        return {};
    // QDom elements are handles to shared data: attributes set through root change the document
    // m_tables holds, which save() then writes.
    QDomElement root = tableXML.documentElement();
    bool changed = false;

    if (!root.hasAttribute(kEditionName)) {
        SetXMLAttribAsString(root, kEditionName, m_iniFile.ReadString(kSettings, kEditionName, kDefaultName));
        changed = true;
    }
    m_editionName = XMLAttribAsStringLiteral(root, kEditionName, kDefaultName);

    const QString stored = XMLAttribAsStringLiteral(root, kEditionCode, kDefaultCode);
    if (stored == u"NONE" || stored == u"RMS") {
        SetXMLAttribAsString(root, kEditionCode, m_iniFile.ReadString(kSettings, kEditionCode, kDefaultCode));
        changed = true;
    }
    // Headquarters forms are chosen from m_editionName, so this must come after the name has been
    // filled and read above.
    if (stored == kHeadquarters) {
        if (const QString code = headquartersCode(); !code.isEmpty()) {
            SetXMLAttribAsString(root, kEditionCode, code);
            m_iniFile.WriteString(kSettings, kEditionCode, code);
            if (!m_iniFile.Save())
                m_log(stepError(QStringLiteral("Saving config.xml"), m_iniFile.lastError()), LogColor::Red);
            migrateConnectionString(kHeadquarters, code, m_debugLine);
            changed = true;
        }
    }
    // One save, with one backup, for all the steps above.
    if (changed)
        save();
    // Read again from root instead of using stored, which still holds the value from before the
    // steps above.
    return XMLAttribAsString(root, kEditionCode, kDefaultCode);
}

QString ProfileEdition::headquartersCode() const
{
    // Upper-casing makes the match ignore case: "Rms Client" gives RMSHQ_CLIENT. A name holding
    // both words counts as server, since that test comes first.
    const QString name = m_editionName.toUpper();
    if (name.contains(u"SERVER"))
        return QStringLiteral("RMSHQ_SERVER");
    if (name.contains(u"CLIENT"))
        return QStringLiteral("RMSHQ_CLIENT");
    return {};
}

void ProfileEdition::save()
{
    try {
        m_tables.SaveTableFile(false, true);
    } catch (const QmxException& e) {
        // The code is still right for this run; the next reading saves again.
        m_log(stepError(QStringLiteral("Saving the edition code"), e.message()), LogColor::Red);
    }
}

}  // namespace qmx
