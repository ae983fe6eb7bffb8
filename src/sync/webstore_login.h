#pragma once

#include "config/webstore_setting.h"
#include "foundation/log_types.h"

#include <QDomDocument>
#include <QString>
#include <functional>

namespace qmx {

namespace soap {
class SoapTransport;
}
class AuthorizationXml;
class ICartwireService;
class RemoteURLQualifier;

// What the login does to the run window it runs in.
class LoginRunWindow {
public:
    virtual ~LoginRunWindow() = default;

    // The step named in "%s : %s" error lines (CurProc).
    virtual void setCurProc(const QString& step) = 0;
    // The main and the sub status line, as information.
    virtual void OverallStatus(const QString& text) = 0;
    virtual void CurrentStatus(const QString& text) = 0;
    virtual void Debug(const QString& text) = 0;
    // Shows and logs the error and counts it.
    virtual void SetErrorMessage(const QString& text) = 0;
    // Records the failure in the statistics of every queued table.
    virtual void LogFatalError(const QString& message) = 0;
    virtual void setLoggedIn() = 0;
    // Ends the run before its next command.
    virtual void stop() = 0;
    // Queues the item tables next (after web orders came in).
    virtual void scheduleItemTableSync() = 0;
};

// What a successful login sets off outside the run window.
struct LoginFollowUps {
    // Takes over the account document of the reply and returns it as loaded (null when it did
    // not parse).
    std::function<QDomDocument(const QString& accountData)> LoadStoreDataXML;
    // Downloads and imports that many waiting web orders.
    std::function<void(int count)> downloadWebOrders;
    std::function<bool()> isRMS;
    // Runs a statement on the POS database; raises what the database raises.
    std::function<void(const QString& sql)> DoCommand;
    // Deletes old web orders; returns why they could not be deleted, empty when they were.
    std::function<QString()> trimWebOrders;
};

// The login exchange of a run: Authenticate with the credentials, the version and the login
// document, then the account data and the follow-ups it calls for.
class WebStoreLogin {
public:
    WebStoreLogin(const TQmxWebstoreSetting& setting, ICartwireService& remote, soap::SoapTransport& channel,
                  const RemoteURLQualifier& urls, const AuthorizationXml& authorization, LoginRunWindow& run,
                  LoginFollowUps followUps, TQuillLogFunction log);

    // True when the login succeeded and its follow-ups ran without raising. On failure the
    // run is stopped and its queued tables are marked failed.
    bool DoAuthenticateUser(const QString& strCartwireVersion, int syncPurpose, qint64 tablesVersion);

private:
    void afterLogin(const QString& accountData);
    void touchWaitingOrder();
    void fail(const QString& message);

    const TQmxWebstoreSetting& m_setting;
    ICartwireService& m_remote;
    soap::SoapTransport& m_channel;
    const RemoteURLQualifier& m_urls;
    const AuthorizationXml& m_authorization;
    LoginRunWindow& m_run;
    LoginFollowUps m_followUps;
    TQuillLogFunction m_log;
};

}  // namespace qmx
