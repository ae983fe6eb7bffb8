#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <functional>

namespace qmx {

class Changes;
class MigrationLog;
class Prompts;

// What every step of a migration works with.
struct MigrationContext {
    QString syncDir;  // the new install folder
    MigrationLog& log;
    Changes& changes;
    Prompts& prompts;
    QString supportAddress;              // the partner-support web address shown in messages
    std::function<QDateTime()> clock;    // local time, for backup names

    QString dataDir() const { return QDir(syncDir).filePath(QStringLiteral("Data")); }
};

}  // namespace qmx
