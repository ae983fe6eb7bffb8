#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qmx {

// A thread of its own for calls that block (a web-service transfer, a statement waiting for a
// lock in the POS database), so that the user-interface thread goes on handling its events
// while one runs: the window repaints and Cancel acts. Calls run one at a time.
class CallThread {
public:
    // A call's caller handles its events once the call has taken longer than quietWait: a
    // statement that meets no wait ends well inside a moment, so it costs no turn of the loop.
    explicit CallThread(std::chrono::milliseconds quietWait = std::chrono::milliseconds(0));
    // Waits for the call under way, if any.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs the work on the thread and returns once it has ended. The calling thread waits the
    // quiet wait without its events; past that, a thread with an event loop handles its events
    // inside a LocalWait (which keeps timer work out) until the work ends. What the work raises is raised here; it should raise
    // nothing of the program's own, which announce themselves on the thread that raises them.
    void run(const std::function<void()>& work);

private:
    struct Shared;
    std::unique_ptr<Shared> d;
};

}  // namespace qmx
