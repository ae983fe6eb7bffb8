#pragma once

#include <QTimer>
#include <functional>

namespace qmx {

// The timer of timed synchronisation. The program uses a QTimer; tests advance a clock of
// their own, so hours of timed runs pass in milliseconds.
class SyncTimer {
public:
    virtual ~SyncTimer() = default;
    // Called on every tick while the timer is active.
    virtual void setTickHandler(std::function<void()> handler) = 0;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The interval of the last start; 0 before the first.
    virtual int interval() const = 0;
};

// A SyncTimer on the event loop of the user-interface thread.
class QtSyncTimer : public SyncTimer {
public:
    QtSyncTimer();

    void setTickHandler(std::function<void()> handler) override;
    void start(int intervalMs) override { m_timer.start(intervalMs); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
    std::function<void()> m_handler;
};

}  // namespace qmx
