#include "platform/stack_trace.h"

#include <QFile>
#include <QFileInfo>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dbghelp.h>
#include <mutex>
#else
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <cstdlib>
#ifdef QMX_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif
#endif

namespace qmx {
namespace {
constexpr int kMaxFrames = 128;

#ifdef Q_OS_WIN
// DbgHelp is single-threaded; every call goes through one lock.
std::mutex& dbgHelpLock()
{
    static std::mutex lock;
    return lock;
}

void ensureSymbolsLoaded()
{
    static const bool loaded = [] {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
        return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    Q_UNUSED(loaded);
}

StackFrame describe(quintptr address, quintptr lookup)
{
    StackFrame frame;
    frame.address = address;
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(lookup), &module)) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        frame.module = QFileInfo(QString::fromWCharArray(path, int(length))).fileName();
    }
    const std::lock_guard guard(dbgHelpLock());
    ensureSymbolsLoaded();
    alignas(SYMBOL_INFOW) char buffer[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)];
    auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    if (SymFromAddrW(GetCurrentProcess(), lookup, &displacement, symbol))
        frame.procedure = QString::fromWCharArray(symbol->Name, int(symbol->NameLen));
    IMAGEHLP_LINEW64 line{};
    line.SizeOfStruct = sizeof(line);
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddrW64(GetCurrentProcess(), lookup, &lineDisplacement, &line)) {
        frame.unit = QFileInfo(QString::fromWCharArray(line.FileName)).fileName();
        frame.line = int(line.LineNumber);
    }
    return frame;
}
#else
QString demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !text)
        return QString::fromUtf8(name);  // a C function or a name the demangler does not know
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

#ifdef QMX_HAVE_LIBBACKTRACE
void ignoreError(void*, const char*, int) {}

int ignoreSourceLocation(void*, uintptr_t, const char*, int, const char*)
{
    return 0;
}

// Reads the symbol tables and debug information of the program and its libraries on first
// use and keeps them; safe to use from every thread, and a second user waits for the first
// one's reading. The state reads them on its first lookup, so one is made here.
backtrace_state* debugInformation()
{
    static backtrace_state* const state = [] {
        backtrace_state* created = backtrace_create_state(nullptr, 1, &ignoreError, nullptr);
        if (created)
            backtrace_pcinfo(created, reinterpret_cast<uintptr_t>(&ignoreError), &ignoreSourceLocation, &ignoreError,
                             nullptr);
        return created;
    }();
    return state;
}

void takeSymbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t)
{
    if (symbol)
        static_cast<StackFrame*>(data)->procedure = demangled(symbol);
}

// Called from the innermost inlined function outwards; the last call is the real function,
// with the line in its own source that the address belongs to.
int takeSourceLocation(void* data, uintptr_t, const char* file, int line, const char* function)
{
    auto* found = static_cast<StackFrame*>(data);
    found->procedure = function ? QString::fromUtf8(function) : QString();
    found->unit = file ? QFileInfo(QFile::decodeName(file)).fileName() : QString();
    found->line = file ? line : 0;
    return 0;
}

// Also names functions of internal linkage, which the dynamic symbol table leaves out, and
// gives the source line where the program carries debug information.
void addDebugInformation(StackFrame& frame, quintptr lookup)
{
    backtrace_state* state = debugInformation();
    if (!state)
        return;
    // The symbol table has the qualified name; the debug information may hold only the bare
    // name of a function of internal linkage.
    backtrace_syminfo(state, lookup, &takeSymbol, &ignoreError, &frame);
    StackFrame source;
    backtrace_pcinfo(state, lookup, &takeSourceLocation, &ignoreError, &source);
    if (frame.procedure.isEmpty())
        frame.procedure = source.procedure;
    frame.unit = source.unit;
    frame.line = source.line;
}
#endif

StackFrame describe(quintptr address, quintptr lookup)
{
    StackFrame frame;
    frame.address = address;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0)
        return frame;
    if (info.dli_fname)
        frame.module = QFileInfo(QFile::decodeName(info.dli_fname)).fileName();
#ifdef QMX_HAVE_LIBBACKTRACE
    addDebugInformation(frame, lookup);
#endif
    if (frame.procedure.isEmpty() && info.dli_sname)
        frame.procedure = demangled(info.dli_sname);
    return frame;
}
#endif
}  // namespace

void preloadDebugInformation()
{
#ifdef Q_OS_WIN
    std::thread([] {
        const std::lock_guard guard(dbgHelpLock());
        ensureSymbolsLoaded();
    }).detach();
#elif defined(QMX_HAVE_LIBBACKTRACE)
    std::thread([] { debugInformation(); }).detach();
#endif
}

// Kept out of line so that its own frame is always exactly one to leave out.
Q_NEVER_INLINE QList<StackFrame> captureStackTrace(int skip)
{
    void* addresses[kMaxFrames];
    const int first = 1 + qMax(skip, 0);
#ifdef Q_OS_WIN
    const int count = CaptureStackBackTrace(DWORD(first), kMaxFrames, addresses, nullptr);
    const int start = 0;
#else
    const int count = backtrace(addresses, kMaxFrames);
    const int start = first;
#endif
    QList<StackFrame> frames;
    frames.reserve(qMax(count - start, 0));
    for (int i = start; i < count; ++i) {
        const auto address = reinterpret_cast<quintptr>(addresses[i]);
        // A return address points after the call, possibly into the next function; the call
        // instruction itself lies one byte earlier.
        frames.append(describe(address, address - 1));
    }
    return frames;
}

StackFrame describeAddress(quintptr address)
{
    return describe(address, address);
}

}  // namespace qmx
