#pragma once

#include <QList>
#include <QString>

namespace qmx {

// One frame of a call stack with what the platform can tell about it; unknown parts stay
// empty (text) or 0 (line). Source file and line are known where the binary carries debug
// information (and, outside Windows, where the compiler ships its libbacktrace).
struct StackFrame {
    quintptr address = 0;
    QString module;     // file name of the executable or library, without folder
    QString procedure;  // demangled function name
    QString unit;       // source file name, without folder
    int line = 0;
};

// Starts reading the debug information that names functions and source lines, on a thread of
// its own, and returns at once. Read on the first trace instead, it holds up the first raise
// of the program (a failed web-service call among them) for seconds on a busy machine; a trace
// taken while the reading runs waits for it rather than reading again.
void preloadDebugInformation();

// The calling thread's stack, innermost first, leaving out the first `skip` frames
// above the caller of this function.
QList<StackFrame> captureStackTrace(int skip = 0);

// Symbol information for one code address.
StackFrame describeAddress(quintptr address);

}  // namespace qmx
