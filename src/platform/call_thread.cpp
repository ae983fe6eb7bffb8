#include "platform/call_thread.h"

#include "platform/local_wait.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qmx {
namespace {
qint64 processId()
{
#ifdef Q_OS_UNIX
    return qint64(::getpid());
#else
    return 0;
#endif
}
}  // namespace

struct CallThread::Shared {
    std::mutex mutex;
    std::condition_variable workDue;
    std::condition_variable workDone;
    const std::function<void()>* work = nullptr;
    bool done = false;
    bool stopping = false;
    std::exception_ptr failure;
    // The caller's loop while it handles its events; the end of the work quits it.
    QEventLoop* loop = nullptr;
    std::chrono::milliseconds quietWait;
    std::thread thread;
    // A process forked from the owner has no copy of the thread.
    qint64 owner = processId();

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            workDue.wait(lock, [this] { return stopping || work; });
            if (!work)
                return;
            const std::function<void()>* due = work;
            lock.unlock();
            std::exception_ptr raised;
            try {
                (*due)();
            } catch (...) {
                raised = std::current_exception();
            }
            lock.lock();
            work = nullptr;
            failure = raised;
            done = true;
            // Queued, so a quit that comes before the loop runs still reaches it.
            if (loop)
                QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
            workDone.notify_one();
        }
    }
};

CallThread::CallThread(std::chrono::milliseconds quietWait) : d(std::make_unique<Shared>())
{
    d->quietWait = quietWait;
    d->thread = std::thread([shared = d.get()] { shared->serve(); });
}

CallThread::~CallThread()
{
    if (processId() != d->owner) {
        // Nothing to join: the copy of a running thread is left alone, as joining or detaching
        // it would act on a thread this process does not have.
        static_cast<void>(d.release());
        return;
    }
    {
        const std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->workDue.notify_one();
    d->thread.join();
}

void CallThread::run(const std::function<void()>& work)
{
    if (processId() != d->owner) {
        work();
        return;
    }
    std::unique_lock lock(d->mutex);
    d->work = &work;
    d->done = false;
    d->failure = nullptr;
    d->workDue.notify_one();
    if (!d->workDone.wait_for(lock, d->quietWait, [this] { return d->done; })
        && QAbstractEventDispatcher::instance() != nullptr) {
        QEventLoop loop;
        d->loop = &loop;
        lock.unlock();
        {
            const LocalWait wait;
            loop.exec();
        }
        lock.lock();
        d->loop = nullptr;
    }
    d->workDone.wait(lock, [this] { return d->done; });
    if (std::exception_ptr failure = std::exchange(d->failure, nullptr))
        std::rethrow_exception(failure);
}

}  // namespace qmx
