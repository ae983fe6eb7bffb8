#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

// Channel and lock names of the running instance.
inline const QString kInstanceMutexName = QStringLiteral("QuillmartQmxSync");
inline const QString kInstanceWindowName = QStringLiteral("Qmx Sync");

// The text a second start hands to the running instance: each parameter followed by one
// blank, trimmed.
QString joinForwardedCommandLine(const QStringList& parameters);

// What the running instance does with a forwarded text. A first word "-configuredb" or
// "/configuredb" (any case) restores the window and opens its Database Setup. Else only a text
// with a blank counts: it restores the window, and a first word "/import" (any case) imports
// the file named by the rest (at most 2999 characters).
struct ForwardedCommand {
    bool restore = false;
    bool configureDatabase = false;
    std::optional<QString> importFile;
};
ForwardedCommand parseForwardedCommand(const QString& text);

}  // namespace qmx
