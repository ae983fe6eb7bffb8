#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace qmx::test {
namespace {
std::unique_ptr<QTemporaryDir>& homeDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setEnv(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}
}  // namespace

QString testHome()
{
    return homeDir() ? homeDir()->path() : QString();
}

void isolateEnvironment()
{
    homeDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qmx-test-XXXXXX"));
    const QString home = homeDir()->path();
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {
        {"XDG_CONFIG_HOME", ".config"},   {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},     {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_CONFIG_DIRS", "etc-xdg"},   {"XDG_DESKTOP_DIR", "Desktop"},
    };
    setEnv("HOME", home);
    for (const auto& f : folders) {
        const QString path = home + QLatin1Char('/') + QLatin1String(f.folder);
        QDir().mkpath(path);
        setEnv(f.name, path);
    }
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& content)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void emptyFolder(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(dir.filePath(name)).removeRecursively();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

ScopedConfigHome::ScopedConfigHome()
    : m_dir(testHome() + QStringLiteral("/xdg-config-XXXXXX")), m_saved(qgetenv("XDG_CONFIG_HOME"))
{
    setEnv("XDG_CONFIG_HOME", m_dir.path());
}

ScopedConfigHome::~ScopedConfigHome()
{
    qputenv("XDG_CONFIG_HOME", m_saved);
}

}  // namespace qmx::test
