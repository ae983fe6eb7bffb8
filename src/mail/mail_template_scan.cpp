/*
 * Brings the template table in line with the folder: it compares the recorded names with the files
 * on disk, deletes rows whose file is gone, then runs one UPDATE or INSERT per file. readTemplate
 * supplies the title and manual flag and falls back to defaults, so an unreadable file does not
 * stop the scan. Database errors are not caught, so the first one ends the run after the earlier
 * statements have executed.
 */
#include "mail/mail_template_scan.h"

#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "foundation/app_debugger.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace qmx {
namespace {

constexpr int kMaxTextLength = 250;

// What the table takes from inside a template; the name and modification time come from the file
// system.
struct TemplateFacts {
    QString description;
    bool allowManual = false;
};

// Whatever is not empty, "0" or "false" counts as true, so even "no" does.
bool booleanText(const QString& text)
{
    const QString value = text.trimmed().toLower();
    return !(value.isEmpty() || value == QStringLiteral("0") || value == QStringLiteral("false"));
}

TemplateFacts readTemplate(const QString& path, const QString& fileName, const TQuillLogFunction& log,
                           TqmAppDebugger& debugger)
{
    // These defaults are what the caller gets when the file cannot be opened or parsed; both
    // failures end in the same log line.
    TemplateFacts facts{fileName, false};
    QFile file(path);
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const XmlParseResult parsed = parseXmlDocument(file.readAll(), xmlReadOptions(XmlSource::Outside));
        if (parsed.ok()) {
            const QDomElement root = parsed.document.documentElement();
            debugger.debug(QStringLiteral("Mail Engine: Parsing template description"), 1);
            const QDomElement description = root.firstChildElement(QStringLiteral("DESCRIPTION"));
            // Without a DESCRIPTION the file name stays as title; an empty one gives an empty
            // title.
            if (!description.isNull())
                facts.description = trimBlanks(description.text());
            debugger.debug(QStringLiteral("Mail Engine: Parsing ALLOWMANUAL "), 1);
            // A missing ALLOWMANUAL reads as empty text and so as false.
            facts.allowManual = booleanText(root.firstChildElement(QStringLiteral("ALLOWMANUAL")).text());
            debugger.debug(QStringLiteral("Mail Engine: Parsing completed!"), 1);
            return facts;
        }
        error = parsed.error;
    }
    log(QStringLiteral("Mail Engine: ERROR PARSING XML for email template: ") + fileName + QStringLiteral(" error: ")
            + error,
        LogColor::Red);
    return facts;
}

}  // namespace

int updateQmxMailTemplateDatabase(db::Connection& connection, TQuillSyncDAOBase& dao, const QString& templateDir,
                                  const TQuillLogFunction& log, TqmAppDebugger& debugger)
{
    log(QStringLiteral("Updating Mailer Templates"), LogColor::Purple);
    const QString table = dao.escapeTableName(dao.getTableName(QStringLiteral("quillbay_mailertemplates")));
    const QDir folder(templateDir);
    // A folder without matching files gives an empty list, and each recorded row is then deleted.
    const QStringList files = folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    const QSet<QString> present(files.begin(), files.end());

    db::Dataset rows(connection);
    rows.setCommandText(QStringLiteral("SELECT templatefile FROM ") + table);
    rows.open();
    QSet<QString> recorded;
    // The names are gathered before the first delete, and later decide between UPDATE and INSERT.
    for (; !rows.eof(); rows.next())
        recorded.insert(rows.field(0).asString());

    db::Command command(connection);
    command.setText(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE templatefile = :file"));
    for (const QString& file : recorded) {
        if (!present.contains(file)) {
            command.setParameter(QStringLiteral("file"), file);
            command.execute();
        }
    }

    for (const QString& fileName : files) {
        debugger.debug(QStringLiteral("Mail Engine: Opening ") + folder.filePath(fileName), 1);
        const TemplateFacts facts = readTemplate(folder.filePath(fileName), fileName, log, debugger);
        const QString storedName = fileName.left(kMaxTextLength);
        // The command is shared with the deletes and the previous file, so old parameters go
        // first. Both statements name the same four parameters, which lets the calls below serve
        // either one.
        command.clearParameters();
        command.setText(recorded.contains(storedName)
                            ? QStringLiteral("UPDATE ") + table
                                + QStringLiteral(" SET templatedescription = :description, lastupdated = :updated, "
                                                 "templateallowmanual = :manual WHERE templatefile = :file")
                            : QStringLiteral("INSERT INTO ") + table
                                + QStringLiteral(" (templatefile, templatedescription, lastupdated, "
                                                 "templateallowmanual) VALUES (:file, :description, :updated, :manual)"));
        command.setParameter(QStringLiteral("file"), storedName);
        command.setParameter(QStringLiteral("description"), facts.description.left(kMaxTextLength));
        // The file's own modification time in seconds since 1970, not the time of the scan.
        command.setParameter(QStringLiteral("updated"),
                             QFileInfo(folder.filePath(fileName)).lastModified().toSecsSinceEpoch());
        command.setParameter(QStringLiteral("manual"), facts.allowManual ? 1 : 0);
        command.execute();
    }

    db::Dataset count(connection);
    count.setCommandText(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    count.open();
    return int(count.field(0).asInt64());
}

}  // namespace qmx
