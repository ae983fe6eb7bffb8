#pragma once

#include <QString>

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

}  // namespace qmx::test
