#pragma once

namespace qmx {

// Marks the user-interface thread waiting in a local event loop for something a step cannot go
// on without (a web-service call, a program it waits for). Timers still fire in such a loop;
// work they start that may itself wait (a statement on a locked POS database) keeps out of it
// and comes at its next tick.
class LocalWait {
public:
    LocalWait();
    ~LocalWait();
    LocalWait(const LocalWait&) = delete;
    LocalWait& operator=(const LocalWait&) = delete;

    // Whether the calling thread is inside such a wait.
    static bool underWay();
};

}  // namespace qmx
