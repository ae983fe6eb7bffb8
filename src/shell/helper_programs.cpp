#include "shell/helper_programs.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/webstore_setting.h"
#include "dao/dao_types.h"
#include "platform/exception.h"
#include "platform/local_wait.h"
#include "platform/prompts.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace qmx {
namespace {
const QString kAppDirsKey = QStringLiteral("SOFTWARE\\Quillmart Limited\\AppDirs\\");
const QString kToolsKey = QStringLiteral("\\Software\\Quillbay Technology Group\\Tillnet\\Helpers\\");
#ifdef Q_OS_WIN
const QString kExecutableSuffix = QStringLiteral(".exe");
#else
const QString kExecutableSuffix;
#endif
constexpr int kPollMs = 10;

bool isConfigurationRun(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("/checkconfig"), Qt::CaseInsensitive)
           || arguments.contains(QStringLiteral("/forceconfig"), Qt::CaseInsensitive);
}

// Clears the program being waited for however the wait ends.
class WaitingFor {
public:
    WaitingFor(std::optional<QString>& slot, const QString& program) : m_slot(slot) { m_slot = program; }
    ~WaitingFor() { m_slot.reset(); }
    WaitingFor(const WaitingFor&) = delete;
    WaitingFor& operator=(const WaitingFor&) = delete;

private:
    std::optional<QString>& m_slot;
};
}  // namespace

HelperPrograms::HelperPrograms(HelperProgramsContext context, const CommandLine& commandLine, Prompts& prompts,
                               TQuillLogFunction log, std::function<void(const QString&)> debugLine,
                               ProcessStarter start, int waitLimitMs)
    : m_context(std::move(context)), m_commandLine(commandLine), m_prompts(prompts), m_log(std::move(log)),
      m_debugLine(std::move(debugLine)), m_start(std::move(start)), m_waitLimitMs(waitLimitMs)
{
}

QString HelperPrograms::TidehandExePath() const
{
    const QString fileName = QStringLiteral("Tidehand") + m_context.editionCode() + kExecutableSuffix;
    const QString defaultPath = QDir(m_context.installDir).filePath(fileName);
    const RegistryKey appDirs(RegistryRoot::LocalMachine, kAppDirsKey);
    if (!appDirs.exists())
        return defaultPath;
    m_debugLine(QStringLiteral("Accessing TidehandExePath, method1"));
    if (!appDirs.hasValue(fileName)) {
        m_debugLine(QStringLiteral("Accessing TidehandExePath, method1 no value exists"));
        return defaultPath;
    }
    const QString path = appDirs.readString(fileName);
    if (!QFileInfo(path).isFile()) {
        m_debugLine(QStringLiteral("Accessing TidehandExePath, method1 exe does not exist: ") + path);
        return defaultPath;
    }
    m_debugLine(QStringLiteral("TidehandExePath, method1: ") + path);
    return path;
}

bool HelperPrograms::TidehandExists() const
{
    return QFileInfo(TidehandExePath()).isFile();
}

QStringList HelperPrograms::switchParameters() const
{
    QStringList switches;
    if (m_commandLine.findSwitch(QStringLiteral("debug")))
        switches << QStringLiteral("/debug");
    if (m_commandLine.findSwitch(QStringLiteral("verbose")))
        switches << QStringLiteral("/verbose");
    if (m_commandLine.findSwitch(QStringLiteral("devel")))
        switches << QStringLiteral("/devel");
    return switches;
}

bool HelperPrograms::ExecuteHelperIfExists(const QString& sParams)
{
    const QString path = TidehandExePath();
    const QStringList parameters = sParams.split(QLatin1Char(' '), Qt::SkipEmptyParts) + switchParameters();
    if (!QFileInfo(path).isFile()) {
        m_debugLine(QStringLiteral("NOTE: Tidehand does not exist so nothing to do: ") + path);
        return true;
    }
    m_debugLine(QStringLiteral("Executing Tidehand: ") + path + QLatin1Char(' ') + parameters.join(QLatin1Char(' ')));
    const QString tablesPath =
        trimBlanks(QDir::toNativeSeparators(QDir(m_context.settingsDir()).filePath(QStringLiteral("Tables.XML"))));
    const QString connection = QString::fromLatin1(m_context.posConnectionString().toUtf8().toBase64());
    return ExecuteAndWait(path, QStringList{tablesPath, QStringLiteral("/connectstring"), connection} + parameters);
}

bool HelperPrograms::HelperConfigIsValid()
{
    if (ExecuteHelperIfExists(QStringLiteral("/checkconfig")))
        return true;
    m_log(QStringLiteral("Helper configuration failed or is not valid!"), LogColor::Red);
    return false;
}

void HelperPrograms::setRunActionDisplay(std::function<void(const QString&)> display)
{
    m_runActionDisplay = std::move(display);
}

bool HelperPrograms::ExecuteAndWait(const QString& program, const QStringList& arguments)
{
    // The event loop runs during the wait; a timer or command that starts another program
    // meanwhile must not wait inside this wait.
    if (m_waitingFor)
        throw QmxException(QStringLiteral("Cannot start \"%1\" : \"%2\" is still running").arg(program, *m_waitingFor));
    const WaitingFor waiting(m_waitingFor, program);

    const bool configuration = isConfigurationRun(arguments);
    ProcessOptions options;
    options.newConsole = m_commandLine.findSwitch(QStringLiteral("devel")) && !configuration;
    options.showWindow = options.newConsole;
    if (!configuration && m_runActionDisplay)
        m_runActionDisplay(QStringLiteral("Executing Helper Application.."));

    QString error;
    const std::unique_ptr<ChildProcess> child = m_start(program, arguments, options, &error);
    if (!child)
        throw QmxException(error);
    QElapsedTimer waited;
    waited.start();
    const LocalWait wait;
    while (!child->waitForFinished(kPollMs)) {
        QCoreApplication::processEvents();
        if (m_waitLimitMs >= 0 && waited.hasExpired(m_waitLimitMs))
            throw QmxException(QStringLiteral("\"%1\" did not end within %2 seconds and was left running")
                                   .arg(program)
                                   .arg(m_waitLimitMs / 1000.0));
    }
    if (m_runActionDisplay)
        m_runActionDisplay(QStringLiteral("Processing Sync.."));
    if (child->crashed()) {
        m_debugLine(QStringLiteral("\"%1\" crashed").arg(program));
        return false;
    }
    const int exitCode = child->exitCode();
    if (exitCode != 0)
        m_debugLine(QStringLiteral("\"%1\" ended with exit code %2").arg(program).arg(exitCode));
    return exitCode == 0;
}

QString HelperPrograms::DoParseParameters(const QString& tmpl, const TQuillmartWebOrder& order)
{
    static const QRegularExpression placeholder(QStringLiteral("%([sd])"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(tmpl)) {
        result += QStringView(tmpl).mid(copied, match.capturedStart() - copied);
        result += match.captured(1).compare(QLatin1String("s"), Qt::CaseInsensitive) == 0
                      ? order.Number
                      : QString::number(order.ExchangeID);
        copied = match.capturedEnd();
    }
    return result + tmpl.mid(copied);
}

void HelperPrograms::RunProgramForWebOrder(const TQmxWebstoreSetting& setting, const TQuillmartWebOrder& order)
{
    if (!setting.bRunProgram) {
        m_log(QStringLiteral("Helper application is disabled.."), LogColor::Purple);
        return;
    }
    m_log(QStringLiteral("Launching helper application: ") + setting.RunProgramPAth, LogColor::Blue);
    QStringList arguments;
    for (const QString& argument : QProcess::splitCommand(setting.RunProgramPArams))
        arguments << DoParseParameters(argument, order);
    ProcessOptions options;
    options.workingFolder = QFileInfo(setting.RunProgramPAth).absolutePath();
    QString error;
    // Not waited for: the program goes on running on its own.
    if (!m_start(setting.RunProgramPAth, arguments, options, &error))
        m_log(error, LogColor::Red);
}

QStringList HelperPrograms::HelperAppNames() const
{
    return RegistryKey(RegistryRoot::LocalMachine, kToolsKey).valueNames();
}

QString HelperPrograms::GetHelperAppPath(const QString& name) const
{
    return RegistryKey(RegistryRoot::LocalMachine, kToolsKey).readString(name);
}

void HelperPrograms::LaunchHelperApp(const QString& name)
{
    const QString path = GetHelperAppPath(name);
    QString error;
    if (path.isEmpty())
        error = QStringLiteral("No program is registered for \"%1\"").arg(name);
    else if (m_start(path, {}, ProcessOptions{}, &error))
        return;
    m_prompts.message(PromptKind::Error, name, error);
}

QDomElement HelperPrograms::imageArchiverTable(const QDomDocument& tableXML) const
{
    static const QStringList archiverEditions{QStringLiteral("RMS"), QStringLiteral("RMH"), QStringLiteral("DCS")};
    if (!archiverEditions.contains(m_context.editionCode().left(3), Qt::CaseInsensitive)) {
        m_prompts.message(PromptKind::Information, QStringLiteral("Image Archiver"),
                          QStringLiteral("ImageArchiver is not available for your current platform"));
        return {};
    }
    const QDomElement table = findTableElement(tableXML.documentElement(), QStringLiteral("ProductImages"));
    if (table.isNull())
        m_prompts.message(PromptKind::Information, QStringLiteral("Image Archiver"),
                          QStringLiteral("ImageArchiver is not available because no image configuration exists "
                                         "in the current Qmx Sync Profile"));
    return table;
}

}  // namespace qmx
