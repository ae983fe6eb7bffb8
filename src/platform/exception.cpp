#include "platform/exception.h"

#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace qmx {
namespace {
struct Registration {
    int id;
    ExceptionNotifier notifier;
};

struct NotifierList {
    std::mutex lock;
    std::vector<Registration> entries;
    int lastId = 0;
};

NotifierList& notifiers()
{
    static NotifierList list;
    return list;
}

// A notifier that itself raises (and catches) would otherwise announce its own exceptions
// without end.
thread_local bool t_notifying = false;

thread_local QuietRaises* t_quiet = nullptr;

std::atomic<quint64> g_lastSerial{0};

void announce(const QmxException& e)
{
    if (t_notifying)
        return;
    std::vector<Registration> current;
    {
        NotifierList& list = notifiers();
        const std::lock_guard guard(list.lock);
        current = list.entries;
    }
    t_notifying = true;
    for (const Registration& r : current) {
        try {
            r.notifier(e);
        } catch (...) {
            // Reporting a raise must never replace the exception being raised.
        }
    }
    t_notifying = false;
}

// The function's name without its parameter list (and return type, for a source-location
// name), so that the demangler's and the compiler's spellings of the same function compare.
QString qualifiedName(QString name)
{
    name.replace(QLatin1String("(anonymous namespace)"), QLatin1String("{anonymous}"));
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    return paren < 0 ? name : name.left(paren);
}

bool namesFunction(const QString& sourceName, const QString& procedure)
{
    if (procedure.isEmpty())
        return false;
    const QString wanted = qualifiedName(sourceName);
    const QString found = qualifiedName(procedure);
    if (!wanted.endsWith(found))
        return false;
    if (wanted.size() == found.size())
        return true;
    const QChar before = wanted.at(wanted.size() - found.size() - 1);
    return !before.isLetterOrNumber() && before != QLatin1Char('_') && before != QLatin1Char(':');
}

bool isConstructor(const QString& procedure)
{
    const QStringList parts = qualifiedName(procedure).split(QLatin1String("::"));
    if (parts.size() < 2)
        return false;
    const QString owner = parts.at(parts.size() - 2).section(QLatin1Char('<'), 0, 0);
    return parts.last() == owner;
}

// Index of the raising function among frames captured inside the constructors: the first
// frame that bears the raising function's name or is no constructor (a raise inside a
// constructor is told apart from the exception's own constructors by its name).
qsizetype raiserIndex(const QList<StackFrame>& frames, const QString& sourceName)
{
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QString& procedure = frames.at(i).procedure;
        if (namesFunction(sourceName, procedure) || !isConstructor(procedure))
            return i;
    }
    return 0;
}
}  // namespace

QmxException::QmxException(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("Exception"), message, where)
{
}

QmxException::QmxException(const QString& className, const QString& message, std::source_location where)
    : m_className(className), m_message(message), m_what(message.toUtf8()), m_serial(++g_lastSerial)
{
    const QString procedure = QString::fromUtf8(where.function_name());
    m_frames = captureStackTrace();
    m_frames.remove(0, raiserIndex(m_frames, procedure));
    if (!m_frames.isEmpty()) {
        m_raisedAt.address = m_frames.first().address;
        m_raisedAt.module = m_frames.first().module;
    }
    m_raisedAt.procedure = procedure;
    m_raisedAt.unit = QFileInfo(QString::fromUtf8(where.file_name())).fileName();
    m_raisedAt.line = int(where.line());
    if (t_quiet)
        t_quiet->m_lastMessage = m_message;
    else
        announce(*this);
}

QuietRaises::QuietRaises() : m_outer(t_quiet)
{
    t_quiet = this;
}

QuietRaises::~QuietRaises()
{
    t_quiet = m_outer;
}

EInOutError::EInOutError(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("EInOutError"), message, where)
{
}

int addExceptionNotifier(ExceptionNotifier notifier)
{
    NotifierList& list = notifiers();
    const std::lock_guard guard(list.lock);
    list.entries.push_back({++list.lastId, std::move(notifier)});
    return list.lastId;
}

void removeExceptionNotifier(int id)
{
    NotifierList& list = notifiers();
    const std::lock_guard guard(list.lock);
    std::erase_if(list.entries, [id](const Registration& r) { return r.id == id; });
}

QString exceptionMessage(const std::exception& e)
{
    const auto* own = dynamic_cast<const QmxException*>(&e);
    return own ? own->message() : QString::fromLocal8Bit(e.what());
}

}  // namespace qmx
