/*
 * Lays out old and new installations as files below one root folder and as registry entries, then
 * runs the carry-over on them. SetUp comes first, since it points the settings and the program
 * folders into the root. A test then adds an old edition or a mail program and starts the
 * carry-over, either in this process or as a separate program. Afterwards it judges the result by
 * the log, by single files or by a snapshot of the tree.
 */
#include "carryover_fixture.h"

#include "migration/carryover.h"
#include "migration/installations.h"
#include "migration/migration_log.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace qmx::test {

void CarryoverFixture::SetUp()
{
    // A fatal failure in SetUp keeps the test body from running, so nothing is written without a
    // valid root.
    ASSERT_TRUE(m_root.isValid());
    QDir().mkpath(dataDir());
    QDir().mkpath(path(QStringLiteral("reg/user")));
    QDir().mkpath(path(QStringLiteral("reg/machine")));
    // Affects only QSettings objects created later, so it has to come before the first registry
    // entry is written.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("reg/user")));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path(QStringLiteral("reg/machine")));
    qputenv("ProgramFiles", QFile::encodeName(path(QStringLiteral("programs"))));
    // Removed so that a value from the machine running the tests cannot lead outside the root.
    // Programs started later inherit this process's environment and so lack it too.
    qunsetenv("ProgramFiles(x86)");
    // The new installation's own uninstall record, as its installer leaves it.
    registerInstall(Installations::kNewProduct, syncDir());
    write(QStringLiteral("new/QmxSync.exe"), "new program");
}

// An absolute argument would come back unchanged and point outside the root, so callers pass
// relative paths.
QString CarryoverFixture::path(const QString& relative) const
{
    return QDir(m_root.path()).filePath(relative);
}

QString CarryoverFixture::write(const QString& relative, const QByteArray& content) const
{
    return writeFile(m_root.path(), relative, content);
}

// A missing or unreadable file gives the same empty result as an empty one; exists tells a missing
// file from an empty one.
QByteArray CarryoverFixture::read(const QString& relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CarryoverFixture::exists(const QString& relative) const
{
    return QFileInfo::exists(path(relative));
}

void CarryoverFixture::registerInstall(const QString& installerId, const QString& folder)
{
    RegistryKey key(RegistryRoot::LocalMachine, Installations::uninstallKeyPath(installerId));
    // A failed ASSERT leaves only this function: the test is marked as failed, but the caller
    // carries on.
    ASSERT_TRUE(key.writeString(QStringLiteral("Inno Setup: App Path"), QDir::toNativeSeparators(folder)));
}

// The contents differ from file to file, so a test can tell which one arrived where: "old program"
// here against SetUp's "new program". Besides the profile there are a log, a distribution file, a
// text file and an .xml among the images.
void CarryoverFixture::buildOldEdition()
{
    write(QStringLiteral("old/QmxSync.exe"), "old program");
    write(QStringLiteral("old/Data/config.xml"),
          "<CONFIG><SETTINGS><INSTANCENAME>Front shop</INSTANCENAME></SETTINGS></CONFIG>");
    write(QStringLiteral("old/Data/Profiles.XML"), "<PROFILES CURRENT=\"Default\"><PROFILE NAME=\"Default\"/></PROFILES>");
    write(QStringLiteral("old/Data/Default/Tables.XML"), "<TABLES><TABLE NAME=\"Items\"/></TABLES>");
    write(QStringLiteral("old/Data/Default/StoreConfig.XML"), "<ACCOUNT/>");
    write(QStringLiteral("old/Data/MailTemplates/Shipped.xml"), "<MAIL>shipped</MAIL>");
    write(QStringLiteral("old/Data/logs/Debug.xml"), "a log");
    write(QStringLiteral("old/Data/Dist/setup.xml"), "distribution");
    write(QStringLiteral("old/Data/readme.txt"), "notes");
    write(QStringLiteral("old/Data/Images/logo.xml"), "not a profile");
    registerInstall(Installations::kPosV3, oldDir());
    RegistryKey edition(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\Qmx Sync - POSv3"));
    ASSERT_TRUE(edition.writeString(QStringLiteral("Database"), QString::fromLatin1(kConnectionString)));
}

void CarryoverFixture::buildMailProgram()
{
    write(QStringLiteral("mail/XML/Thanks.xml"), "<MAIL>thanks</MAIL>");
    // A shell script stands in for the uninstaller and records its arguments in "uninstalled" in
    // the root. It writes them under another name and renames the file, so whoever waits for
    // "uninstalled" never finds it half written.
    const QString uninstaller = write(QStringLiteral("mail/unins000.exe"),
                                      "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../uninstalled.~tmp\"\n"
                                      "mv \"$(dirname \"$0\")/../uninstalled.~tmp\" \"$(dirname \"$0\")/../uninstalled\"\n");
    // Without the execute permission the script could not be started. The call replaces the whole
    // set, so reading and writing are named as well.
    QFile::setPermissions(uninstaller, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(QStringLiteral("mail/readme.exe"), "not an uninstaller");
    registerInstall(Installations::kMailProgram, mailDir());
    RegistryKey mail(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\Qmx Mail"));
    ASSERT_TRUE(mail.writeString(QStringLiteral("CClist"), QStringLiteral("office@example.com")));
}

void CarryoverFixture::writeConfigIni(const QByteArray& content)
{
    write(QStringLiteral("new/Data/config.ini"), content);
}

void CarryoverFixture::enableDebugMigration()
{
    RegistryKey key(RegistryRoot::LocalMachine, QStringLiteral("Software\\Quillmart Limited\\Qmx Sync"));
    ASSERT_TRUE(key.writeString(QStringLiteral("DebugMigration"), QStringLiteral("1")));
}

// Returns without waiting. The caller owns the process, and destroying the QProcess kills a
// program that is still running.
std::unique_ptr<QProcess> CarryoverFixture::startProgram(const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The paths SetUp gave QSettings hold only inside this process. On Unix a child finds its INI
    // files through these two variables, so they must name the same folders.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("reg/user")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("reg/machine")));
    environment.insert(QStringLiteral("ProgramFiles"), path(QStringLiteral("programs")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(QMX_CARRYOVER_BINARY), arguments);
    return process;
}

// Gives the exit code, or -1 if the program did not start, crashed or ran longer than 60 seconds.
int CarryoverFixture::runProgram(const QStringList& arguments) const
{
    const auto process = startProgram(arguments);
    if (!process->waitForFinished(60000)) {
        process->kill();
        // Waits for the killed program to end, so that it no longer changes files the test goes on
        // to examine.
        process->waitForFinished();
        return -1;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

int CarryoverFixture::runProgram() const
{
    return runProgram(installerArguments());
}

// The id is wrapped in braces here, X becoming "{X}", whereas runInProcess passes it bare.
QStringList CarryoverFixture::installerArguments(const QString& installerId) const
{
    return {QDir::toNativeSeparators(syncDir()), QStringLiteral("{%1}").arg(installerId)};
}

QStringList CarryoverFixture::runInProcess(const QString& installerId)
{
    QString error;
    const auto arguments = CarryoverArguments::parse({syncDir(), installerId}, &error);
    EXPECT_TRUE(arguments) << error.toStdString();
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // hence the explicit way out before the arguments are dereferenced.
    if (!arguments)
        return {};
    MigrationLog log;
    Carryover carryover(*arguments, log, prompts, &CarryoverFixture::fixedTime);
    carryover.run();
    EXPECT_TRUE(carryover.SaveLogAndClose(&error)) << error.toStdString();
    return log.lines();
}

QString CarryoverFixture::savedLog() const
{
    return QString::fromLatin1(read(QStringLiteral("new/service_migration.log")));
}

// Maps relative paths to contents, so comparing the maps from before and after a run shows what
// was added, removed or changed. The prefix is matched as plain text: "old" would also take in
// "older/x". The carry-over's log is left out.
QMap<QString, QByteArray> CarryoverFixture::snapshot(const QString& prefix) const
{
    QMap<QString, QByteArray> entries;
    const QDir root(m_root.path());
    // Hidden and system entries must be asked for, or a change to them would go unnoticed.
    QDirIterator it(m_root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        const QString relative = root.relativeFilePath(entry.filePath());
        if (relative == QLatin1String("new/service_migration.log") || !relative.startsWith(prefix))
            continue;
        QFile file(entry.filePath());
        // Folders get an entry of their own so that empty ones count too, and an unreadable file
        // stays distinct from an empty one.
        entries.insert(relative, entry.isDir() ? QByteArray("<folder>")
                                               : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>")));
    }
    return entries;
}

}  // namespace qmx::test
