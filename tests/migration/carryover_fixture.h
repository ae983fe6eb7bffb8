#pragma once

#include "migration/installations.h"
#include "support/recording_prompts.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qmx::test {

// The old edition's connection string as it stored it, and the web-store password of the old
// INI settings: neither may reach the log.
inline const QByteArray kConnectionString = "ENCRYPTED:c2VjcmV0LWNvbm5lY3Rpb24tc3RyaW5n";
inline const QByteArray kPassword = "Wh1sper-Secret";

// A machine in a temporary folder: the new installation (new/, with its Data folder), an older
// edition installed in old/, the old mail program in mail/, a program-files folder, and the
// registry in reg/ (the user and machine stores, redirected for this process and for every
// Carryover it starts).
class CarryoverFixture : public ::testing::Test {
protected:
    void SetUp() override;

    QString path(const QString& relative) const;
    QString syncDir() const { return path(QStringLiteral("new")); }
    QString dataDir() const { return path(QStringLiteral("new/Data")); }
    QString oldDir() const { return path(QStringLiteral("old")); }
    QString mailDir() const { return path(QStringLiteral("mail")); }
    QString write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;

    // The uninstall record of an installation in the folder.
    static void registerInstall(const QString& installerId, const QString& folder);
    // An earlier edition (POSv3) with its data, connection string and uninstall record.
    void buildOldEdition();
    // The old mail program with templates and an uninstaller that records its arguments.
    void buildMailProgram();
    // An INI settings file left in the new Data folder by an older version.
    void writeConfigIni(const QByteArray& content);
    void enableDebugMigration();

    // Starts the real program on this machine; it is killed when the process object goes.
    std::unique_ptr<QProcess> startProgram(const QStringList& arguments) const;
    // Runs the real program; its exit code, or -1 when it did not end.
    int runProgram(const QStringList& arguments) const;
    int runProgram() const;
    // The arguments an installer of the new product passes.
    QStringList installerArguments(const QString& installerId = Installations::kNewProduct) const;
    // Runs a migration in this process, answering prompts with `prompts`; returns its log.
    QStringList runInProcess(const QString& installerId = Installations::kNewProduct);
    // Backup names in in-process runs carry this time.
    static QDateTime fixedTime() { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); }
    QString savedLog() const;

    // Every file and folder below the machine folder with its content, without the migration
    // log (the one thing a run always writes); only those below the prefix when one is given.
    QMap<QString, QByteArray> snapshot(const QString& prefix = {}) const;

    RecordingPrompts prompts;

private:
    QTemporaryDir m_root;
};

}  // namespace qmx::test
