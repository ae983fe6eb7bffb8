#pragma once

#include "sync/webstore_login.h"

#include <QStringList>

namespace qmx::test {

// Keeps what the login did to its run window, one line each ("main: ...", "error: ...").
class RecordingRunWindow : public LoginRunWindow {
public:
    void setCurProc(const QString& step) override { events.append(QStringLiteral("step: ") + step); }
    void OverallStatus(const QString& text) override { events.append(QStringLiteral("main: ") + text); }
    void CurrentStatus(const QString& text) override { events.append(QStringLiteral("sub: ") + text); }
    void Debug(const QString& text) override { events.append(QStringLiteral("debug: ") + text); }
    void SetErrorMessage(const QString& text) override { events.append(QStringLiteral("error: ") + text); }
    void LogFatalError(const QString& message) override { events.append(QStringLiteral("tables failed: ") + message); }
    void setLoggedIn() override { events.append(QStringLiteral("logged in")); }
    void stop() override { events.append(QStringLiteral("stop")); }
    void scheduleItemTableSync() override { events.append(QStringLiteral("schedule item tables")); }

    QStringList events;
};

}  // namespace qmx::test
