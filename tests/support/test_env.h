#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qmx::test {

// The private folder that stands in for HOME during this test process. The XDG folders
// (config, data, cache, runtime, system config) all lie below it.
QString testHome();

// Points HOME and the XDG folders at a new temporary folder; called by the test main before
// the application object exists.
void isolateEnvironment();

// Writes text to a file below the folder, creating folders; returns the full path.
QString writeFile(const QString& folder, const QString& name, const QByteArray& content);

// Removes everything inside the folder and keeps the folder.
void emptyFolder(const QString& folder);

// Points XDG_CONFIG_HOME at a new folder below the test home for the object's lifetime, so
// what one test writes there (autostart entries) is gone before the next test runs.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

}  // namespace qmx::test
