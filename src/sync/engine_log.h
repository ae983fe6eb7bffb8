#pragma once

#include "foundation/log_types.h"

#include <QString>
#include <functional>

namespace qmx {

// Where the synchronisation engine's lines go. Unset functions drop their lines (and
// debugEnabled unset means debugging is off).
struct EngineLog {
    // A coloured line of the user log.
    TQuillLogFunction log = nullptr;
    // A debug line: the user log while verbose debugging is on, the debug log file while
    // debugging is on, nowhere otherwise.
    std::function<void(const QString& line)> debugLog = nullptr;
    // Whether debugging is on (not verbose).
    std::function<bool()> debugEnabled = nullptr;

    void line(const QString& message, quint32 color) const
    {
        if (log)
            log(message, color);
    }
    void debug(const QString& message) const
    {
        if (debugLog)
            debugLog(message);
    }
    bool debugging() const { return debugEnabled && debugEnabled(); }
};

}  // namespace qmx
