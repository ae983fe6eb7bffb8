#include "sync/authorization_xml.h"

#include "common/xml_helpers.h"
#include "config/pushed_files.h"
#include "config/table_document.h"
#include "config/unix_time.h"
#include "platform/exception.h"
#include "sync/sync_purpose.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QXmlStreamWriter>

namespace qmx {
namespace {
const QString kStoreFactsSQL = QStringLiteral(
    "SELECT  TOP 1 storeemail,serialnumber,(select case when count(*) = 0 then 1 else count(*) end from  store) as "
    "storecount, (select  count(*)  from  register) as poscount FROM configuration ORDER BY storeid DESC");

const QString kConfiguration = QStringLiteral("CONFIGURATION");

void writeField(QXmlStreamWriter& xml, const QString& key, const QString& value)
{
    xml.writeStartElement(QStringLiteral("FIELD"));
    xml.writeAttribute(QStringLiteral("KEY"), key.toUpper());
    xml.writeCharacters(value);
    xml.writeEndElement();
}

// The column's value as text, its name compared without regard to case.
QString columnText(const QVariantMap& row, const QString& column)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    throw QmxException(QStringLiteral("The row has no column %1").arg(column));
}

qint64 columnInteger(const QVariantMap& row, const QString& column)
{
    bool ok = false;
    const QString text = columnText(row, column);
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw QmxException(QStringLiteral("\"%1\" is not a valid integer value of %2").arg(text, column));
    return value;
}

// "failed" once an enabled table's last pass failed hard, else "enabled" once one passed or
// failed softly, else "pending".
QString tablesState(const QDomElement& root)
{
    QString state = QStringLiteral("pending");
    for (QDomElement table = root.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (!XMLAttribAsBool(table, QStringLiteral("ENABLED"), true))
            continue;
        const QDomElement statistics = table.firstChildElement(QStringLiteral("STATISTICS"));
        QString successful = XMLAttribAsString(statistics, QStringLiteral("SUCCESSFUL"), QString());
        if (successful == QLatin1String("TRUE"))
            successful = QStringLiteral("1");
        else if (successful == QLatin1String("FALSE"))
            successful = QStringLiteral("0");
        const bool soft = XMLAttribAsBool(statistics, QStringLiteral("SOFT"), false);
        if (successful == QLatin1String("1") || soft) {
            if (state != QLatin1String("failed"))
                state = QStringLiteral("enabled");
        } else if (successful == QLatin1String("0")) {
            state = QStringLiteral("failed");
        }
    }
    return state;
}

// The element as text, without added blanks or line breaks.
QString serialised(const QDomElement& element)
{
    QString text;
    QTextStream out(&text);
    element.save(out, -1);
    return text;
}

// The template file's lines, each ended with CR LF, as UTF-8.
QByteArray templateText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QTextStream in(&file);
    QString text;
    while (!in.atEnd())
        text += in.readLine() + QStringLiteral("\r\n");
    return text.toUtf8();
}

void writeConfiguration(QXmlStreamWriter& xml, qint64 mtime, const QString& editionCode, const QString& name,
                        const QString& state, const QByteArray& content)
{
    xml.writeStartElement(kConfiguration);
    xml.writeAttribute(QStringLiteral("MTIME"), QString::number(mtime));
    xml.writeAttribute(QStringLiteral("EDITIONCODE"), editionCode);
    xml.writeAttribute(QStringLiteral("TYPE"), QStringLiteral("MAIL"));
    xml.writeAttribute(QStringLiteral("NAME"), name);
    xml.writeAttribute(QStringLiteral("STATE"), state);
    if (!content.isEmpty())
        xml.writeCharacters(QString::fromLatin1(content.toBase64()));
    xml.writeEndElement();
}
}  // namespace

AuthorizationXml::AuthorizationXml(const QDomDocument& tableXML, AuthorizationSources sources, TQuillLogFunction log)
    : m_tableXML(tableXML), m_sources(std::move(sources)), m_log(std::move(log))
{
}

QString AuthorizationXml::getAuthorizationXML(int syncPurpose, qint64 tablesVersion) const
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("AUTHDATA"));
    xml.writeAttribute(QStringLiteral("VERSION"), QStringLiteral("2"));
    if (m_sources.isRMS())
        writeStoreFacts(xml);
    writeField(xml, QStringLiteral("EditionCode"), m_sources.editionCode());
    writeField(xml, QStringLiteral("SyncPurpose"), syncPurposeText(syncPurpose));
    writeField(xml, QStringLiteral("TablesVersion"), QString::number(tablesVersion));
    writeField(xml, QStringLiteral("DatabaseEngine"), m_sources.databaseType().toUpper());
    writeTableConfiguration(xml);
    if (m_tableXML.isNull() || !getTableDefinition(m_tableXML, QStringLiteral("Customer")).isNull())
        writeMailTemplates(xml);
    xml.writeEndElement();
    if (xml.hasError())
        throw QmxException(QStringLiteral("The login document holds a character that XML cannot carry"));
    return text;
}

void AuthorizationXml::writeStoreFacts(QXmlStreamWriter& xml) const
{
    QStringList facts{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("0"), QStringLiteral("0")};
    try {
        const QList<QVariantMap> rows = m_sources.query(kStoreFactsSQL);
        if (!rows.isEmpty()) {
            const QVariantMap& row = rows.first();
            facts = {columnText(row, QStringLiteral("storeemail")), columnText(row, QStringLiteral("serialnumber")),
                     columnText(row, QStringLiteral("storecount")), columnText(row, QStringLiteral("poscount"))};
        }
    } catch (const std::exception&) {
        // An unreadable configuration must not stop the login: the fallback facts go out.
    }
    writeField(xml, QStringLiteral("StoreEmail"), facts.at(0));
    writeField(xml, QStringLiteral("SerialNumber"), facts.at(1));
    writeField(xml, QStringLiteral("StoreCount"), facts.at(2));
    writeField(xml, QStringLiteral("POSCount"), facts.at(3));
}

void AuthorizationXml::writeTableConfiguration(QXmlStreamWriter& xml) const
{
    xml.writeStartElement(kConfiguration);
    if (m_tableXML.isNull()) {
        xml.writeAttribute(QStringLiteral("MTIME"), QStringLiteral("-1"));
        xml.writeAttribute(QStringLiteral("NAME"), QStringLiteral("tables.xml"));
        xml.writeAttribute(QStringLiteral("STATE"), QStringLiteral("missing"));
    } else {
        const QDomElement root = m_tableXML.documentElement();
        xml.writeAttribute(QStringLiteral("MTIME"),
                           QString::number(XMLAttribAsInteger(root, QStringLiteral("MTIME"), 0, -1, -1)));
        xml.writeAttribute(QStringLiteral("EDITIONCODE"), XMLAttribAsString(root, QStringLiteral("EDITIONCODE"), QString()));
        xml.writeAttribute(QStringLiteral("NAME"), QStringLiteral("tables.xml"));
        xml.writeAttribute(QStringLiteral("STATE"), tablesState(root));
        xml.writeCharacters(QString::fromLatin1(serialised(root).toUtf8().toBase64()));
    }
    xml.writeEndElement();
}

void AuthorizationXml::writeMailTemplates(QXmlStreamWriter& xml) const
{
    const QString editionCode = m_sources.editionCode();
    const QString table = m_sources.mailTemplateTable();
    QList<QVariantMap> rows;
    try {
        rows = m_sources.query(QStringLiteral("SELECT * FROM ") + table);
    } catch (const std::exception& e) {
        // Like a template that cannot be read, an unreadable template table must not stop the
        // login, or no table is synchronised while the mail table is broken.
        m_log(QStringLiteral("Mail Engine: ERROR READING the email template table %1 error: %2")
                  .arg(table, exceptionMessage(e)),
              LogColor::Red);
        return;
    }
    // Entries without a time of their own carry the file time computed last.
    qint64 fileTime = 0;
    for (const QVariantMap& row : rows) {
        QString name;
        try {
            name = columnText(row, QStringLiteral("templatefile"));
            const qint64 lastUpdated = columnInteger(row, QStringLiteral("lastupdated"));
            if (lastUpdated == columnInteger(row, QStringLiteral("lastuploaded"))) {
                writeConfiguration(xml, lastUpdated, editionCode, name, QStringLiteral("enabled"), {});
                continue;
            }
            // The name comes from the database: only a file inside the template folder is read.
            const QFileInfo file(QDir(m_sources.mailTemplateDir()).filePath(bareFileName(name)));
            if (!file.isFile()) {
                writeConfiguration(xml, fileTime, editionCode, name, QStringLiteral("missing"), {});
                continue;
            }
            const QByteArray content = templateText(file.filePath());
            fileTime = LocalTimeToUNIXUTC(file.lastModified());
            writeConfiguration(xml, fileTime, editionCode, name, QStringLiteral("enabled"), content);
            m_sources.mailTemplateUploaded();
        } catch (const std::exception& e) {
            m_log(QStringLiteral("Mail Engine: ERROR PARSING XML for email template: %1 error: %2")
                      .arg(name, QString::fromUtf8(e.what())),
                  LogColor::Red);
            writeConfiguration(xml, fileTime, editionCode, name, QStringLiteral("failed"), {});
        }
    }
}

}  // namespace qmx
