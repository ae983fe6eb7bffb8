#pragma once

#include <QObject>

class QSocketNotifier;

namespace qmx {

// Hands SIGTERM, SIGINT and SIGHUP (a log-out, a shut-down, Ctrl+C, a closed terminal) to the
// event loop as received(), so the program can close as it does on Exit instead of dying with
// its session unsaved. A signal handler may do almost nothing, so it only writes the signal's
// number to a socket that the event loop watches. After the first signal the system's default
// action is back: a second one ends a close that hangs. One object per process; nothing
// happens outside Unix.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The name of a signal this object hands on, as "SIGTERM".
    static QString signalName(int signalNumber);

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace qmx
