/*
 * Logs in to the web store and does the work that hangs on a successful login. DoAuthenticateUser
 * sends the credentials with the authorization XML and checks the reply; on success afterLogin
 * reads the account data, has waiting orders downloaded and trims old ones. Progress and errors go
 * to the run window. Failures that end the login pass through fail(), which also stops the run,
 * while a failed trimming or touch only sets the run's error message.
 */
#include "sync/webstore_login.h"

#include "common/xml_helpers.h"
#include "config/program_settings.h"
#include "platform/exception.h"
#include "platform/soap/soap_transport.h"
#include "sync/authorization_xml.h"
#include "sync/cartwire_service.h"
#include "sync/webstore_url.h"

#include <limits>

namespace qmx {
namespace {
const QString kSwitchFailure = QStringLiteral("Failure during auth switch process");

// Gives the class name for the error text. Exceptions from outside the program's own hierarchy,
// such as std::bad_alloc, are all reported as "Exception".
QString exceptionClass(const std::exception& e)
{
    const auto* own = dynamic_cast<const QmxException*>(&e);
    return own ? own->className() : QStringLiteral("Exception");
}
}  // namespace

WebStoreLogin::WebStoreLogin(const TQmxWebstoreSetting& setting, ICartwireService& remote,
                             soap::SoapTransport& channel, const RemoteURLQualifier& urls,
                             const AuthorizationXml& authorization, LoginRunWindow& run, LoginFollowUps followUps,
                             TQuillLogFunction log)
    : m_setting(setting),
      m_remote(remote),
      m_channel(channel),
      m_urls(urls),
      m_authorization(authorization),
      m_run(run),
      m_followUps(std::move(followUps)),
      m_log(std::move(log))
{
}

// Returns true only when the store accepted the login and the follow-up work threw nothing.
// Exceptions derived from std::exception do not leave this method: they become an error message, a
// stopped run and false.
bool WebStoreLogin::DoAuthenticateUser(const QString& strCartwireVersion, int syncPurpose, qint64 tablesVersion)
{
    m_run.setCurProc(QStringLiteral("DoAuthenticateUser"));
    m_run.OverallStatus(QStringLiteral("Attempting to Connect"));
    m_run.CurrentStatus(QStringLiteral("Connecting to your Cartwire webstore .."));
    try {
        m_run.OverallStatus(QStringLiteral("Attempting to Authenticate"));
        m_run.CurrentStatus(QStringLiteral("Authenticating with your Cartwire webstore .."));
        m_run.Debug(QStringLiteral("Calling AuthorizeUser : ") + m_setting.Username);
        // User agent and target URL are set on the shared channel before the call, since the
        // service is given neither of them in the request.
        m_channel.setUserAgent(qmxUserAgent(strCartwireVersion));
        m_channel.setTargetURL(QUrl(m_urls.QualifyRemoteURL(QStringLiteral("soap.asp"))));
        m_run.Debug(QStringLiteral("Target URL is: ") + m_channel.targetURL().toString());

        // The request is positional: user name, password, version, authorization XML. Changing the
        // order changes what the store reads in each place.
        ItemAryElement request;
        request.Add(m_setting.Username);
        request.Add(m_setting.Password);
        request.Add(strCartwireVersion);
        request.Add(m_authorization.getAuthorizationXML(syncPurpose, tablesVersion));
        m_run.Debug(QStringLiteral("Authenticate: BEGINNING"));
        // A shorter reply reads as empty strings past its end.
        const ItemAryElement reply = m_remote.Authenticate(request);
        m_run.Debug(QStringLiteral("Calling AuthorizeUser Return OK"));

        // Only an exact "Y" in item 0 counts as success. An empty reply therefore fails too, with
        // nothing after "Auth FAILED: ". On success item 1 is the text shown to the user and item
        // 8 the account data.
        if (reply.Items(0) != QLatin1String("Y")) {
            m_run.Debug(QStringLiteral("AuthorizeUser FAILED"));
            fail(QStringLiteral("Auth FAILED: ") + reply.Items(0));
            return false;
        }
        m_run.OverallStatus(QStringLiteral("SUCCESS! ") + reply.Items(1));
        m_log(QStringLiteral("AuthorizeUser was Successful!"), LogColor::Purple);
        // Marked before the follow-ups run, so the run already counts as logged in while orders
        // are downloaded, and stays marked if they fail.
        m_run.setLoggedIn();
        // The inner try keeps a follow-up failure from reaching the outer handler, which would
        // report it as a connection error.
        try {
            afterLogin(reply.Items(8));
        } catch (const std::exception& e) {
            // The fixed text marks the tables; the cause goes to the log beside it.
            m_log(QStringLiteral("DoAuthenticateUser : %1").arg(QString::fromUtf8(e.what())), LogColor::Red);
            fail(kSwitchFailure);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("Error connecting - %1 (%2)").arg(QString::fromUtf8(e.what()), exceptionClass(e)));
        return false;
    }
}

// Order of work: load the account data, download orders, trim, announce the sync. An exception
// from a follow-up skips the remaining steps and makes the caller fail the login.
void WebStoreLogin::afterLogin(const QString& accountData)
{
    const QDomDocument account = m_followUps.LoadStoreDataXML(accountData);
    if (!m_setting.DownloadWebOrders) {
        if (m_setting.WebOrdersLackCustomerTable)
            m_log(noCustomerTableNote(), LogColor::Blue);
        m_run.CurrentStatus(QStringLiteral("Note: WebOrder Downloads are disabled (skipping)"));
    } else {
        // A root other than ACCOUNT gives a null element, which is treated like a missing
        // WEBORDERS: no download and no status text.
        const QDomElement root = account.documentElement();
        const QDomElement webOrders = root.tagName() == QLatin1String("ACCOUNT")
                                          ? root.firstChildElement(QStringLiteral("WEBORDERS"))
                                          : QDomElement();
        if (!webOrders.isNull()) {
            const qint64 count = XMLAttribAsInteger(webOrders, QStringLiteral("COUNT"), 0, -1, -1);
            if (count > 0) {
                // The count is capped before it is narrowed to int: 5 stays 5, while 3000000000
                // becomes 2147483647 instead of wrapping to a negative number.
                m_followUps.downloadWebOrders(int(qMin<qint64>(count, std::numeric_limits<int>::max())));
                // Reached whatever became of the single orders, unless the download throws.
                m_run.scheduleItemTableSync();
                if (m_followUps.isRMS())
                    touchWaitingOrder();
            } else {
                m_run.CurrentStatus(QStringLiteral("No WebOrders to download..."));
            }
        }
    }
    // A trimming the database refuses is an error of the run; the login stands.
    if (m_setting.WebOrderTrimming) {
        // Runs after the download and also when downloads are disabled. A non-empty text is the
        // reason for the failure and does not stop the run.
        if (const QString failure = m_followUps.trimWebOrders(); !failure.isEmpty())
            m_run.SetErrorMessage(failure);
    }
    m_run.CurrentStatus(QStringLiteral("Finalizing connection protocol "));
    m_run.CurrentStatus(QStringLiteral("Finalized connection protocol, starting sync.."));
}

void WebStoreLogin::touchWaitingOrder()
{
    // The touch makes RMS count the new orders into the quantities committed; a refused one
    // leaves them short, so it is an error of the run. The login stands.
    try {
        // One row with status 0 is enough, and which one is left open as the query has no ORDER
        // BY. Without such a row the subquery is NULL, nothing matches and no error arises.
        m_followUps.DoCommand(QStringLiteral(
            "UPDATE exchange SET lastupdated=GETDATE() WHERE ID = (SELECT TOP 1 ID FROM Exchange WHERE status=0)"));
    } catch (const std::exception& e) {
        m_run.SetErrorMessage(QStringLiteral("The quantities committed to the downloaded web orders could not be "
                                             "brought up to date: ")
                              + exceptionMessage(e));
    }
}

// Records the message for the run, logs it as fatal and asks the run to stop. It does not throw,
// so callers must return false themselves.
void WebStoreLogin::fail(const QString& message)
{
    m_run.SetErrorMessage(message);
    m_run.LogFatalError(message);
    m_run.stop();
}

}  // namespace qmx
