#pragma once

#include "sync/engine_log.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <functional>

namespace qmx {

class SqlSession;
class TQuillSyncDAOBase;

// Whether a failure of the COMMAND element is to be disregarded: its SUPRESSERRORS attribute
// when it has one, else SUPPRESSERRORS (default false).
bool commandSuppressesErrors(const QDomElement& command);

// The table's COMMAND elements of the type (compared upper-cased), in document order.
QList<QDomElement> tableCommandsOfType(const QDomElement& tableElement, const QString& sType);

// A progress callback of the table commands: sets the number of steps, or advances by some.
using TCounterFunc = std::function<void(int iAmount)>;

// The PRE and POST commands of a table definition (DEFINITION/COMMAND elements), run on the
// POS connection around a table pass, and single statements run tolerantly.
class TableCommands {
public:
    TableCommands(TQuillSyncDAOBase& dao, SqlSession& session, EngineLog log);

    // Runs the table's commands of the type (compared upper-cased) in document order. A
    // command with IFEXISTS runs when that table exists, otherwise one with IFNOTEXISTS when
    // that table does not; a failing command is logged (or, when it suppresses errors, noted in the
    // debug log) and the next one runs. In a command's text "%s" stands for the table's NAME
    // and "%%" for a percent sign; any other "%" makes the command fail. fSetProgress gets
    // the number of commands of the type, fIncrementProgress 1 after each of them. Gives the
    // lines of the commands that failed (not those that suppress errors).
    QStringList ExecuteTableCommands(const QDomElement& tableElement, const QString& sType,
                                     const TCounterFunc& fSetProgress, const TCounterFunc& fIncrementProgress);
    QStringList ExecuteTableCommands(const QDomElement& tableElement, const QString& sType);

    // Runs one statement through the facade's tolerant executor: false (and a debug line)
    // when it fails.
    bool DoCommand(const QString& sSQL, bool bLoggingEnabled);

private:
    void runCommand(const QDomElement& command, const QString& type, const QString& tableName);

    TQuillSyncDAOBase& m_dao;
    SqlSession& m_session;
    EngineLog m_log;
};

}  // namespace qmx
