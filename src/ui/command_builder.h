#pragma once

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class Prompts;
class SqlSession;
class TQuillSyncDAOBase;

// The COMMAND TYPE texts by the index of the type choice.
inline const QStringList aryCmdType{QStringLiteral("PRE"), QStringLiteral("POST"), QStringLiteral("DISABLED")};

// When a command runs, by the index of the existence choice.
enum class CommandExistence { Always = 0, IfTableExists = 1, IfTableMissing = 2 };

// One command as the builder edits it.
struct BuilderCommand {
    QString text;
    // Index into aryCmdType; -1 for a TYPE the builder does not know (kept as storedType).
    int type = 0;
    QString storedType;
    CommandExistence existence = CommandExistence::Always;
    // Kept while the choice is "Always", so switching back restores it; only saved otherwise.
    QString tableName;
    bool ignoreErrors = false;
};

// The result line of a command after a test run.
struct CommandResult {
    QString text = QStringLiteral("Ready");
    quint32 color = 0;  // a log colour value; 0 is the default text colour
};

// What the builder works with.
struct CommandBuilderEnvironment {
    TQuillSyncDAOBase& dao;
    // The POS connection the test runs use.
    SqlSession& session;
    Prompts& prompts;
    // A monotonic clock in milliseconds; the result lines show the time a command took.
    std::function<qint64()> elapsedMs;
};

// The logic of the table command builder: the COMMAND elements of a TABLE's DEFINITION (or of
// an EDITION) as an ordered list to edit, test-run on the POS database and write back.
// Nothing reaches the document before Update.
class CommandBuilder : public QObject {
    Q_OBJECT
public:
    CommandBuilder(QDomElement rootElement, CommandBuilderEnvironment environment);

    // Reads the commands. A TABLE without DEFINITION is refused with a message: false.
    bool FormShow();
    QString caption() const;

    const QList<BuilderCommand>& commands() const { return m_commands; }
    const CommandResult& result(int index) const { return m_results.at(index); }
    // The total of the last Execute All, empty after any edit.
    const QString& totalTime() const { return m_totalTime; }
    bool commandsChanged() const { return m_commandsChanged; }

    // A new empty command at the position; its index.
    int insertCommand(int position);
    int btnAddCommandClick() { return insertCommand(int(m_commands.size())); }
    int AddCommandbeforehere1Click(int index) { return insertCommand(index); }
    int AddCommandafterhere1Click(int index) { return insertCommand(index + 1); }
    // Removes the command after the user confirms; false when kept.
    bool Del1Click(int index);
    // Each returns the command's new index.
    int MoveUp1Click(int index) { return moveCommand(index, index - 1); }
    int MoveDown1Click(int index) { return moveCommand(index, index + 1); }
    int MoveToTop1Click(int index) { return moveCommand(index, 0); }
    int MoveToBottom1Click(int index) { return moveCommand(index, int(m_commands.size()) - 1); }

    void setText(int index, const QString& text);
    void setType(int index, int type);
    void setExistence(int index, CommandExistence existence);
    void setTableName(int index, const QString& tableName);
    void setIgnoreErrors(int index, bool ignore);

    // Test-runs one command as its existence choice says and shows the outcome on its result line.
    void ExecuteCommand(int index);
    // Runs every command in order; the total time then shows.
    void btnExecuteAllClick();

    // Replaces the COMMAND elements with the list.
    void btnSaveClick();

    enum class CloseAnswer { Close, Saved, Stay };
    // With unsaved edits asks whether to save them: Yes saves, No closes without saving,
    // Cancel stays.
    CloseAnswer FormCloseQuery();

Q_SIGNALS:
    // The list changed in shape (added, removed, moved).
    void commandsReordered();
    void resultChanged(int index);
    // A test run of the command starts or ends.
    void running(int index, bool active);
    void changesFlagged();

private:
    int moveCommand(int from, int to);
    void FlagChangesMade();
    void showResult(int index, const QString& text, quint32 color);
    QDomElement commandParent() const;

    QDomElement m_root;
    CommandBuilderEnvironment m_env;
    QList<BuilderCommand> m_commands;
    QList<CommandResult> m_results;
    QString m_totalTime;
    bool m_commandsChanged = false;
};

}  // namespace qmx
