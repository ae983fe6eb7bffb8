#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qmx {

class Changes;
class LogSavingPrompts;
class MigrationLog;
class Prompts;
struct MigrationContext;

// The command line of the migration: the new install folder and the installer identifier of
// the product being installed.
struct CarryoverArguments {
    QString syncDir;
    QString installerId;

    // Nullopt, with the reason, unless there are exactly two arguments and the first is an
    // existing folder with a Data folder: then the migration must not change anything.
    static std::optional<CarryoverArguments> parse(const QStringList& arguments, QString* error);
};

// One migration run: earlier editions, the oldest settings format, the old mail program and
// the old INI settings, in this order, each step logged; the log is saved in the install
// folder at the end, and before any message box is shown.
class Carryover {
public:
    using Clock = std::function<QDateTime()>;

    // Reads the debug switch (logging it) at once, as the run's first lines.
    Carryover(CarryoverArguments arguments, MigrationLog& log, Prompts& prompts, Clock clock = {});
    ~Carryover();

    // A debug migration runs every step and changes nothing but its log.
    bool bDevelMode() const { return m_develMode; }

    void run();
    // Saves the log as service_migration.log in the install folder; false (with the reason)
    // when it cannot.
    bool SaveLogAndClose(QString* error);

    static bool IsDebugMigration(MigrationLog& log);
    // False for a settings file of the oldest format.
    static bool IsCurrentConfigFormat(const QString& path);
    // The partner-support web address shown in messages: a machine-wide setting.
    static QString partnerSupportAddress();

private:
    QString logPath() const;
    void setAsideOldestConfig();

    CarryoverArguments m_arguments;
    MigrationLog& m_log;
    bool m_develMode;
    std::unique_ptr<Changes> m_changes;
    std::unique_ptr<LogSavingPrompts> m_prompts;
    std::unique_ptr<MigrationContext> m_context;
};

}  // namespace qmx
