#include "sync/table_commands.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"

#include <QCoreApplication>

namespace qmx {
namespace {

const QString kIfExists = QStringLiteral("IFEXISTS");
const QString kIfNotExists = QStringLiteral("IFNOTEXISTS");

QString commandType(const QDomElement& command)
{
    return XMLAttribAsString(command, QStringLiteral("TYPE"), QStringLiteral("NONE"));
}

}  // namespace

bool commandSuppressesErrors(const QDomElement& command)
{
    // Older documents carry the misspelled attribute; where it is present it decides.
    const QString misspelled = QStringLiteral("SUPRESSERRORS");
    if (command.hasAttribute(misspelled))
        return XMLAttribAsBool(command, misspelled, false);
    return XMLAttribAsBool(command, QStringLiteral("SUPPRESSERRORS"), false);
}

namespace {

// The command text with "%s" replaced by the table name and "%%" by "%", in one pass, so that
// neither the name nor the text is ever read as a format. Any other "%" fails the command.
QString fillCommandText(const QString& text, const QString& tableName)
{
    QString filled;
    filled.reserve(text.size() + tableName.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%') {
            filled.append(text.at(i));
            continue;
        }
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (next == u's' || next == u'S')
            filled.append(tableName);
        else if (next == u'%')
            filled.append(u'%');
        else
            throw QmxException(QStringLiteral("the command text has a \"%\" at position %1 that is neither \"%s\" "
                                              "(the table name) nor \"%%\" (a percent sign)")
                                   .arg(i + 1));
        ++i;
    }
    return filled;
}

}  // namespace

QList<QDomElement> tableCommandsOfType(const QDomElement& tableElement, const QString& sType)
{
    const QString type = upperCaseAscii(sType);
    QList<QDomElement> commands;
    const QDomElement definition = definitionOf(tableElement);
    for (QDomElement command = definition.firstChildElement(QStringLiteral("COMMAND")); !command.isNull();
         command = command.nextSiblingElement(QStringLiteral("COMMAND"))) {
        if (commandType(command) == type)
            commands.append(command);
    }
    return commands;
}

TableCommands::TableCommands(TQuillSyncDAOBase& dao, SqlSession& session, EngineLog log)
    : m_dao(dao), m_session(session), m_log(std::move(log))
{
}

QStringList TableCommands::ExecuteTableCommands(const QDomElement& tableElement, const QString& sType)
{
    return ExecuteTableCommands(tableElement, sType, {}, {});
}

QStringList TableCommands::ExecuteTableCommands(const QDomElement& tableElement, const QString& sType,
                                                const TCounterFunc& fSetProgress, const TCounterFunc& fIncrementProgress)
{
    QStringList failures;
    const QString type = upperCaseAscii(sType);
    const QString tableName = XMLAttribAsStringLiteral(tableElement, QStringLiteral("NAME"), QString());
    const QList<QDomElement> commands = tableCommandsOfType(tableElement, sType);
    if (fSetProgress)
        fSetProgress(int(commands.size()));
    for (const QDomElement& command : std::as_const(commands)) {
        try {
            runCommand(command, type, tableName);
        } catch (const QmxException& e) {
            if (commandSuppressesErrors(command))
                m_log.debug(
                    QStringLiteral("Executed  %1-command OK (had errors but that's OK): %2 ").arg(type, e.message()));
            else {
                failures.append(QStringLiteral("Error executing %1 command! -> %2").arg(type, e.message()));
                m_log.line(failures.constLast(), LogColor::Red);
            }
        }
        if (fIncrementProgress)
            fIncrementProgress(1);
    }
    return failures;
}

void TableCommands::runCommand(const QDomElement& command, const QString& type, const QString& tableName)
{
    const QString ifExists = XMLAttribAsStringLiteral(command, kIfExists, QString());
    const QString ifNotExists = XMLAttribAsStringLiteral(command, kIfNotExists, QString());
    const bool conditional = !ifExists.isEmpty() || !ifNotExists.isEmpty();
    bool run = !conditional;
    if (!ifExists.isEmpty())
        run = m_dao.tableExists(ifExists);
    if (!run && !ifNotExists.isEmpty())
        run = !m_dao.tableExists(ifNotExists);
    if (!run) {
        m_log.debug(QStringLiteral("Skipping Execution of %1-command %2 due to %3 clause")
                        .arg(type, command.text(),
                             ifExists.isEmpty() ? QStringLiteral("NOT EXISTS") : QStringLiteral("EXISTS")));
        return;
    }
    QCoreApplication::processEvents();
    const QString text =
        fillCommandText(expandFilterTokens(command.text(), command.ownerDocument().documentElement()), tableName);
    m_log.debug(QStringLiteral("Executing %1-command %2").arg(type, text));
    m_session.execute(text, {});
    m_log.debug(QStringLiteral("Executed  %1-command OK ").arg(type));
    QCoreApplication::processEvents();
    // The command may have created or dropped the table it tested for.
    if (conditional)
        m_dao.reloadTables();
}

bool TableCommands::DoCommand(const QString& sSQL, bool bLoggingEnabled)
{
    return m_dao.tryExecute(sSQL, bLoggingEnabled);
}

}  // namespace qmx
