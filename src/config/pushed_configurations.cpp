/*
 * Takes the CONFIGURATION elements out of an account document and installs what they carry: table
 * definitions for one edition, and mail templates. The edition is settled first, from the elements
 * offered, the definitions held or a choice by the user, because handling removes the elements it
 * is read from. Each element then goes to the table or the template path, and both decode Base64
 * text and check it before anything is replaced or written. The host's follow-up work runs once
 * after the loop, however many documents arrived.
 */
#include "config/pushed_configurations.h"

#include "common/xml_helpers.h"
#include "config/account_data_host.h"
#include "config/pushed_files.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "platform/base64.h"

#include <QStringList>

namespace qmx {
namespace {

const QString kConfiguration = QStringLiteral("CONFIGURATION");

bool isTablesDocument(const QDomElement& configuration)
{
    // Compared in lower case, so "Tables.XML" matches too. An element without a NAME is handled as
    // a possible mail template.
    return configuration.attribute(QStringLiteral("NAME")).toLower() == u"tables.xml";
}

QString editionCode(const QDomElement& element)
{
    return XMLAttribAsString(element, QStringLiteral("EDITIONCODE"), QString());
}

}  // namespace

// The table definitions and the host are held by reference and must outlive this object.
PushedConfigurations::PushedConfigurations(TableDefinitions& tables, QString mailTemplateDir, AccountDataHost& host,
                                           TQuillLogFunction log)
    : m_tables(tables)
    , m_mailTemplateDir(std::move(mailTemplateDir))
    , m_host(host)
    , m_log(std::move(log))
{
}

PushedConfigurations::Outcome PushedConfigurations::install(QDomElement account)
{
    const std::optional<QString> edition = wantedEdition(account);
    if (!edition) {
        // Nothing has been removed from the account or installed at this point.
        m_host.endProgram(QString());
        return Outcome::ProgramEnds;
    }

    bool handled = false;
    bool tablesInstalled = false;
    bool templateArrived = false;
    // Always the first one left: each is removed before it is handled.
    for (QDomElement configuration = account.firstChildElement(kConfiguration); !configuration.isNull();
         configuration = account.firstChildElement(kConfiguration)) {
        // Removing before handling makes the loop end even when a document is refused. The
        // detached element stays usable, because the handle keeps its data alive.
        account.removeChild(configuration);
        handled = true;
        // The install call stands to the left of ||, so it runs for each element; the other way
        // round, one success would skip the later ones. A second document for the same edition
        // replaces the first.
        if (isTablesDocument(configuration))
            tablesInstalled = installTables(configuration, *edition) || tablesInstalled;
        else
            templateArrived = installMailTemplate(configuration) || templateArrived;
    }

    if (handled) {
        // Checked only when an element was handled: an account that pushes nothing does not end
        // the program here, even with no definitions loaded.
        if (m_tables.TableXML().isNull()) {
            m_host.endProgram(QStringLiteral("FATAL ERROR: Unable to load field mappings"));
            return Outcome::ProgramEnds;
        }
        if (tablesInstalled) {
            m_host.fillEmptyTableProperties();
            m_host.checkHelperConfig();
        }
    }
    if (templateArrived)
        m_host.rescanMailTemplates();
    return Outcome::ProgramGoesOn;
}

std::optional<QString> PushedConfigurations::wantedEdition(const QDomElement& account)
{
    QStringList offered;
    for (QDomElement c = account.firstChildElement(kConfiguration); !c.isNull();
         c = c.nextSiblingElement(kConfiguration)) {
        if (isTablesDocument(c))
            offered.append(editionCode(c));
    }
    // Several offers are put to the user even when an edition is already held. Captions show
    // spaces for underscores and the answer is turned back: RMSHQ_SERVER is shown as "RMSHQ
    // SERVER" and returns as RMSHQ_SERVER. A code that itself holds a space would not survive
    // this.
    if (offered.size() > 1) {
        QStringList captions;
        for (const QString& code : offered)
            captions.append(QString(code).replace(QLatin1Char('_'), QLatin1Char(' ')));
        const std::optional<QString> chosen = m_host.selectEdition(captions);
        if (!chosen)
            return std::nullopt;
        return upperCaseAscii(QString(*chosen).replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    const QString current = editionCode(m_tables.TableXML().documentElement());
    // A single offer is taken when no edition is held yet. Otherwise the held edition wins, and
    // installTables skips an offer for a different one.
    if (offered.size() == 1 && current.isEmpty())
        return offered.first();
    return current;
}

bool PushedConfigurations::installTables(const QDomElement& configuration, const QString& edition)
{
    const QString code = editionCode(configuration);
    if (code != edition) {
        m_log(QStringLiteral("Skipping config for ") + code, LogColor::Blue);
        return false;
    }
    // Filled by whichever step fails, decoding, parsing or the root check, and used in the one log
    // line below.
    QString reason;
    QDomDocument document;
    if (const auto bytes = decodeBase64Text(GetElementContent(configuration, QString()), &reason))
        document = parseXmlBytes(*bytes, QStringLiteral("newtablexml"), &reason);
    if (!document.isNull() && document.documentElement().tagName() != u"TABLES") {
        reason = QStringLiteral("its root element is %1, not TABLES").arg(document.documentElement().tagName());
        // Dropping the document lets the single null test below cover a wrong root as well as a
        // failed decoding or parse.
        document = QDomDocument();
    }
    // The definitions held stay in place rather than being replaced by something unusable.
    if (document.isNull()) {
        m_log(QStringLiteral("Cannot install the table definitions sent for %1: %2").arg(edition, reason),
              LogColor::Red);
        return false;
    }

    m_tables.SetTableXML(document);
    // Set after SetTableXML, on the definitions now held, and before the save, so that the file
    // carries the pending state. When the save raises, the exception leaves install and the steps
    // after it do not run.
    SetXMLAttribAsString(m_tables.TableXML().documentElement(), QStringLiteral("STATE"), QStringLiteral("pending"));
    m_host.fillEmptySummary();
    m_tables.SaveTableFile(false, true);
    m_host.RefreshProductEdition();
    m_log(QStringLiteral("Updating config for ") + edition, LogColor::Blue);
    return true;
}

bool PushedConfigurations::installMailTemplate(const QDomElement& configuration)
{
    // A missing TYPE counts as TABLES, so a template must say MAIL to be installed.
    if (XMLAttribAsString(configuration, QStringLiteral("TYPE"), QStringLiteral("TABLES")) != u"MAIL")
        return false;
    // Order mails need the customer table.
    const QDomDocument& tables = m_tables.TableXML();
    // The test applies to loaded definitions: with none held, the template is let through.
    if (!tables.isNull() && getTableDefinition(tables, QStringLiteral("Customer")).isNull())
        return false;

    const QString sentName = configuration.attribute(QStringLiteral("NAME"));
    // The sent name is outside input and could hold a path; the bare name keeps the file inside
    // the template folder.
    const QString name = bareFileName(sentName);
    if (name.isEmpty()) {
        m_log(QStringLiteral("Refusing the mail template \"%1\": the name holds no file name").arg(sentName),
              LogColor::Red);
        return false;
    }
    const QString text = GetElementContent(configuration, QString());
    // An existing template stays as it is, with any changes made to it, and no line is logged.
    if (folderHasFile(m_mailTemplateDir, name) || text.isEmpty())
        return false;

    QString reason;
    const std::optional<QByteArray> content = decodeBase64Text(text, &reason);
    // The bytes are kept as sent, so a UTF-8 template arrives unchanged. They must read as the
    // mail engine reads a document from outside: a template it cannot read would keep its
    // name, and so the good one, out.
    if (!content
        || !writeNewXmlFile(m_mailTemplateDir, name, *content, xmlReadOptions(XmlSource::Outside), &reason)) {
        m_log(QStringLiteral("Refusing the mail template %1: %2").arg(name, reason), LogColor::Red);
        return false;
    }
    return true;
}

}  // namespace qmx
