/*
 * Reads the COMMAND elements under a TABLE's DEFINITION or an EDITION into a list, edits and
 * test-runs that list, and writes it back on save. FormShow fills the list and has to succeed
 * before the other operations make sense. m_commands and m_results run in parallel by index, so an
 * insert, removal or move must touch both. Edits end in FlagChangesMade, which FormCloseQuery
 * relies on to ask about saving. The document stays untouched until btnSaveClick replaces its
 * elements.
 */
#include "ui/command_builder.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "foundation/log_types.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "sync/table_commands.h"

namespace qmx {
namespace {

const QString kCommand = QStringLiteral("COMMAND");
const QString kType = QStringLiteral("TYPE");
const QString kIfExists = QStringLiteral("IFEXISTS");
const QString kIfNotExists = QStringLiteral("IFNOTEXISTS");
constexpr int kDisabledType = 2;  // "DISABLED" in aryCmdType

// Mirrors writeCommand: an attribute survives a save only when it is read here and written there.
// Without a TYPE the default index 0, PRE, stays in place.
BuilderCommand readCommand(const QDomElement& element)
{
    BuilderCommand command;
    command.text = trimBlanks(element.text());
    if (element.hasAttribute(kType)) {
        command.storedType = element.attribute(kType);
        // The lookup ignores ASCII case: "post" gives 1. A text outside the list gives -1, and
        // storedType keeps its spelling for writeCommand.
        command.type = int(aryCmdType.indexOf(upperCaseAscii(command.storedType)));
    }
    // IFEXISTS wins when an element carries both attributes, and a save then writes that one
    // alone.
    if (element.hasAttribute(kIfExists)) {
        command.existence = CommandExistence::IfTableExists;
        command.tableName = element.attribute(kIfExists);
    } else if (element.hasAttribute(kIfNotExists)) {
        command.existence = CommandExistence::IfTableMissing;
        command.tableName = element.attribute(kIfNotExists);
    }
    command.ignoreErrors = commandSuppressesErrors(element);
    return command;
}

// Copies of a QDomDocument share one document, so the by-value parameter still creates the element
// in the caller's document. The element is returned without a parent; btnSaveClick attaches it.
QDomElement writeCommand(QDomDocument document, const BuilderCommand& command)
{
    QDomElement element = document.createElement(kCommand);
    element.appendChild(document.createTextNode(command.text));
    // A TYPE the builder does not know stays as it was.
    SetXMLAttribAsString(element, kType, command.type >= 0 ? aryCmdType.at(command.type) : command.storedType);
    if (command.ignoreErrors)
        SetXMLAttribAsBool(element, QStringLiteral("SUPPRESSERRORS"), true);
    // A blank name or the choice "Always" writes no condition, so a name kept in the list under
    // "Always" is gone after a save and a fresh FormShow.
    const QString table = trimBlanks(command.tableName);
    if (!table.isEmpty() && command.existence != CommandExistence::Always)
        SetXMLAttribAsString(element, command.existence == CommandExistence::IfTableExists ? kIfExists : kIfNotExists,
                             table);
    return element;
}

}  // namespace

CommandBuilder::CommandBuilder(QDomElement rootElement, CommandBuilderEnvironment environment)
    : m_root(std::move(rootElement)), m_env(std::move(environment))
{
}

// An EDITION holds its commands directly; any other root holds them in its definition. The result
// can be null, which FormShow checks before the list is filled.
QDomElement CommandBuilder::commandParent() const
{
    if (m_root.tagName() == QStringLiteral("EDITION"))
        return m_root;
    return definitionOf(m_root);
}

QString CommandBuilder::caption() const
{
    return QStringLiteral("%1 Table Command Builder").arg(XMLAttribAsStringLiteral(m_root, QStringLiteral("NAME"), {}));
}

bool CommandBuilder::FormShow()
{
    const QDomElement parent = commandParent();
    if (parent.isNull()) {
        m_env.prompts.message(PromptKind::Error, caption(), QStringLiteral("Table definition is missing! Aborting.."));
        return false;
    }
    m_commands.clear();
    for (QDomElement element = parent.firstChildElement(kCommand); !element.isNull();
         element = element.nextSiblingElement(kCommand))
        m_commands.append(readCommand(element));
    // Default results read "Ready", one for each command, so both lists start at equal length.
    m_results = QList<CommandResult>(m_commands.size());
    m_totalTime.clear();
    m_commandsChanged = false;
    // Emitted last, so a listener finds the lists, the total and the flag already in their new
    // state.
    Q_EMIT commandsReordered();
    return true;
}

// The total time describes a run of the list as it was before the edit, so it goes. The result
// lines of the single commands stay.
void CommandBuilder::FlagChangesMade()
{
    m_commandsChanged = true;
    m_totalTime.clear();
    Q_EMIT changesFlagged();
}

int CommandBuilder::insertCommand(int position)
{
    // The upper bound is the size itself, which appends: with 3 commands, position 7 becomes 3 and
    // position -1 becomes 0.
    position = std::clamp(position, 0, int(m_commands.size()));
    m_commands.insert(position, BuilderCommand());
    m_results.insert(position, CommandResult());
    Q_EMIT commandsReordered();
    FlagChangesMade();
    return position;
}

bool CommandBuilder::Del1Click(int index)
{
    // The range check stands first, so an index outside the list returns false without asking the
    // user.
    if (index < 0 || index >= m_commands.size()
        || !m_env.prompts.askYesNo(QStringLiteral("Confirm Delete"),
                                   QStringLiteral("Are you sure you wish to delete this command?")))
        return false;
    m_commands.removeAt(index);
    m_results.removeAt(index);
    Q_EMIT commandsReordered();
    FlagChangesMade();
    return true;
}

// The index to move from must be valid; the target is clamped. With 3 commands, moving the last
// one down asks for index 3, gets 2 and leaves the list in place.
int CommandBuilder::moveCommand(int from, int to)
{
    to = std::clamp(to, 0, int(m_commands.size()) - 1);
    if (from != to) {
        m_commands.move(from, to);
        m_results.move(from, to);
        Q_EMIT commandsReordered();
    }
    // A move flags an edit even when the command was already in place.
    FlagChangesMade();
    return to;
}

// Like the other setters, needs a valid index and flags an edit even when the value is unchanged.
// The shape of the list stays, so commandsReordered is not emitted.
void CommandBuilder::setText(int index, const QString& text)
{
    m_commands[index].text = text;
    FlagChangesMade();
}

void CommandBuilder::setType(int index, int type)
{
    // storedType is left alone; from an index of 0 upwards writeCommand no longer looks at it.
    m_commands[index].type = type;
    FlagChangesMade();
}

void CommandBuilder::setExistence(int index, CommandExistence existence)
{
    m_commands[index].existence = existence;
    FlagChangesMade();
}

void CommandBuilder::setTableName(int index, const QString& tableName)
{
    m_commands[index].tableName = tableName;
    FlagChangesMade();
}

void CommandBuilder::setIgnoreErrors(int index, bool ignore)
{
    m_commands[index].ignoreErrors = ignore;
    FlagChangesMade();
}

void CommandBuilder::showResult(int index, const QString& text, quint32 color)
{
    // Stored before the signal, so a listener that calls result(index) gets the new line.
    m_results[index] = {text, color};
    Q_EMIT resultChanged(index);
}

// PRE and POST make no difference to a test run; only DISABLED does. The reference into m_commands
// is held across the signals, so a slot must not insert, remove or move commands meanwhile.
void CommandBuilder::ExecuteCommand(int index)
{
    const BuilderCommand& command = m_commands.at(index);
    // Repeated for each command, because an earlier one in the same Execute All may have created
    // or dropped the table the conditions below ask about.
    m_env.dao.reloadTables();
    Q_EMIT running(index, true);
    if (command.type == kDisabledType) {
        showResult(index, QStringLiteral("Command is disabled!"), LogColor::Green);
        // The early return needs its own closing signal, so that the start announced above is
        // matched by an end.
        Q_EMIT running(index, false);
        return;
    }
    showResult(index, QStringLiteral("Executing.."), LogColor::Green);
    // With a blank table name neither condition applies and the command runs, whatever its
    // existence choice.
    const QString table = trimBlanks(command.tableName);
    if (!table.isEmpty() && command.existence == CommandExistence::IfTableExists && !m_env.dao.tableExists(table)) {
        showResult(index, table + QStringLiteral(" does NOT exist so command skipped"), LogColor::Green);
    } else if (!table.isEmpty() && command.existence == CommandExistence::IfTableMissing
               && m_env.dao.tableExists(table)) {
        showResult(index, table + QStringLiteral(" does EXIST so command skipped"), LogColor::Green);
    } else {
        const qint64 start = m_env.elapsedMs();
        // A std::exception raised here ends as a result line, so the closing signal still follows
        // and Execute All goes on to the next command.
        try {
            // "%s" stays: only the synchronisation's run puts the table's name in its place.
            const int rows = m_env.session.execute(expandFilterTokens(command.text, m_root.ownerDocument().documentElement()), {});
            const qint64 took = m_env.elapsedMs() - start;
            // Both limits are exclusive: 500 ms is still green, 501 ms to 1000 ms purple, 1001 ms
            // blue. A run of 742 ms shows as 0.74 seconds in purple.
            const quint32 color = took > 1000 ? LogColor::Blue : took > 500 ? LogColor::Purple : LogColor::Green;
            showResult(index,
                       QStringLiteral("All good! Query took %1 seconds with %2 rows affected")
                           .arg(double(took) / 1000.0, 0, 'f', 2)
                           .arg(rows),
                       color);
        } catch (const std::exception& e) {
            if (command.ignoreErrors)
                showResult(index, QStringLiteral("Executed with error (but that's OK!?): ") + exceptionMessage(e),
                           LogColor::Green);
            else
                showResult(index, exceptionMessage(e), LogColor::Red);
        }
    }
    Q_EMIT running(index, false);
}

void CommandBuilder::btnExecuteAllClick()
{
    // Cleared first, so that the total of an earlier run does not show while this one is under
    // way. A command that fails does not end the loop, and the total also covers the table reloads
    // and skipped commands.
    m_totalTime.clear();
    const qint64 start = m_env.elapsedMs();
    for (int index = 0; index < m_commands.size(); ++index)
        ExecuteCommand(index);
    m_totalTime =
        QStringLiteral("Execution Time: %1 seconds").arg(double(m_env.elapsedMs() - start) / 1000.0, 0, 'f', 2);
}

void CommandBuilder::btnSaveClick()
{
    QDomElement parent = commandParent();
    for (QDomElement element = parent.firstChildElement(kCommand); !element.isNull();) {
        // Fetched before the removal, since an element taken out of its parent has no next sibling
        // to continue from.
        const QDomElement next = element.nextSiblingElement(kCommand);
        parent.removeChild(element);
        element = next;
    }
    // Appending puts the commands in list order behind the parent's other children, wherever they
    // stood before.
    for (const BuilderCommand& command : std::as_const(m_commands))
        parent.appendChild(writeCommand(m_root.ownerDocument(), command));
    m_commandsChanged = false;
}

// Saved and Close both let the window go; Saved tells the caller that the document was changed
// just now. After No, the edits remain in the list but never reach the document.
CommandBuilder::CloseAnswer CommandBuilder::FormCloseQuery()
{
    if (!m_commandsChanged)
        return CloseAnswer::Close;
    switch (m_env.prompts.ask(PromptKind::Information, QStringLiteral("Save Changes?"),
                              QStringLiteral("There are unsaved changes - save them now?"), true)) {
    case PromptAnswer::Yes:
        btnSaveClick();
        return CloseAnswer::Saved;
    case PromptAnswer::No:
        return CloseAnswer::Close;
    case PromptAnswer::Cancel:
        break;
    }
    return CloseAnswer::Stay;
}

}  // namespace qmx
