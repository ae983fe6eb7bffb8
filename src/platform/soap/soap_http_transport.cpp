#include "platform/soap/soap_http_transport.h"

#include "platform/soap/soap_errors.h"

#include <QScopeGuard>
#include <curl/curl.h>
#include <functional>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <zlib.h>

namespace qmx::soap {
namespace {

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

void initCurl()
{
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK)
        throw ESoapError(QStringLiteral("libcurl cannot start: %1").arg(QString::fromUtf8(curl_easy_strerror(status))));
}

// What the server sent back for one call.
struct Received {
    qint64 limit = 0;
    QByteArray statusLine;  // of the last response; an interim "100 Continue" comes first
    bool gzip = false;      // of the last response: its body is gzip data
    QByteArray body;
    bool overLimit = false;
    // What is wrong with a gzip body, found once it has arrived; empty when nothing is.
    QString cutShort;
    QString damage;
};

// What a failed call adds once its request went out whole: the store received the call and
// may have run it, although no answer came back; the next run finds out before it sends the
// call's records again.
constexpr const char* kMayHaveRun = "; the store may have run the call, and the next run settles it";

// libcurl asks while the call waits; any answer but 0 stops the call.
int checkAbort(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

size_t takeHeader(char* data, size_t size, size_t count, void* target)
{
    auto* received = static_cast<Received*>(target);
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        received->statusLine = line.trimmed();
        received->gzip = false;
    } else if (const qsizetype colon = line.indexOf(':');
               colon > 0 && line.left(colon).trimmed().compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
        received->gzip = line.mid(colon + 1).trimmed().compare("gzip", Qt::CaseInsensitive) == 0;
    }
    return size * count;
}

size_t takeBody(char* data, size_t size, size_t count, void* target)
{
    auto* received = static_cast<Received*>(target);
    const qsizetype bytes = qsizetype(size * count);
    if (received->body.size() + bytes > received->limit) {
        received->overLimit = true;
        return 0;  // any other count than the one given stops the transfer
    }
    received->body.append(data, bytes);
    return size_t(bytes);
}

// The reason phrase of "HTTP/1.1 200 OK", cut to a length a message can quote: a server may
// put a whole page there.
QString reasonPhrase(const QByteArray& statusLine)
{
    constexpr qsizetype kLongest = 200;
    const QString reason = QString::fromLatin1(statusLine).section(QLatin1Char(' '), 2).trimmed();
    return reason.size() <= kLongest ? reason : reason.left(kLongest) + QStringLiteral("...");
}

// Unpacks a gzip body in place. libcurl's own unpacking takes gzip data that ends before its
// stream does as a whole reply, so the transport unpacks it itself and tells a cut body
// (cutShort) and a damaged one (damage) apart; an unpacked body over the limit is overLimit.
void gunzip(Received& received)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        received.damage = QStringLiteral("its gzip data cannot be unpacked: no room");
        return;
    }
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    QByteArray packed = std::move(received.body);
    received.body.clear();
    stream.next_in = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    char chunk[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (received.body.size() + produced > received.limit) {
            received.overLimit = true;
            return;
        }
        received.body.append(chunk, produced);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            received.cutShort = QStringLiteral("its gzip data ends before the end of its stream");
            return;
        }
    }
    if (status != Z_STREAM_END)
        received.damage = QStringLiteral("its gzip data is damaged: %1")
                              .arg(QString::fromLatin1(stream.msg ? stream.msg : zError(status)));
}

// One libcurl easy handle with its header list. Options that guard the call must hold, so one
// that libcurl refuses fails the call instead of being left at its default.
class Transfer {
public:
    Transfer() : m_handle(curl_easy_init())
    {
        if (!m_handle)
            throw ESoapError(QStringLiteral("libcurl cannot prepare a web-service call"));
        set(CURLOPT_ERRORBUFFER, m_error);
    }
    ~Transfer()
    {
        curl_easy_cleanup(m_handle);
        curl_slist_free_all(m_headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    template <typename T>
    void set(CURLoption option, T value)
    {
        const CURLcode status = curl_easy_setopt(m_handle, option, value);
        if (status != CURLE_OK)
            throw ESoapError(QStringLiteral("libcurl refuses option %1 of the web-service call: %2")
                                 .arg(int(option))
                                 .arg(QString::fromUtf8(curl_easy_strerror(status))));
    }

    void addHeader(const QByteArray& header)
    {
        curl_slist* list = curl_slist_append(m_headers, header.constData());
        if (!list)
            throw ESoapError(QStringLiteral("libcurl cannot add the header %1").arg(QString::fromUtf8(header)));
        m_headers = list;
    }
    curl_slist* headers() const { return m_headers; }

    CURLcode perform() { return curl_easy_perform(m_handle); }

    // libcurl's own account of a failure, which names the step that failed.
    QString errorText(CURLcode status) const
    {
        return QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(status));
    }

    template <typename T>
    T info(CURLINFO item) const
    {
        T value{};
        curl_easy_getinfo(m_handle, item, &value);
        return value;
    }

    long responseCode() const { return info<long>(CURLINFO_RESPONSE_CODE); }

    // The address a redirect points to, made absolute; empty for other replies.
    QString redirectUrl() const
    {
        const char* const url = info<const char*>(CURLINFO_REDIRECT_URL);
        return url ? QString::fromUtf8(url) : QString();
    }

    QString contentType() const
    {
        const char* const type = info<const char*>(CURLINFO_CONTENT_TYPE);
        return type ? QString::fromLatin1(type) : QString();
    }

    // Whether the server's certificate failed because no trusted authority issued it, as
    // OpenSSL's verification found (another TLS library leaves the result 0).
    bool untrustedIssuer() const
    {
        const long result = info<long>(CURLINFO_SSL_VERIFYRESULT);
        return result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT || result == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
               || result == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
               || result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || result == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
    }

    // Whether the whole request went out: its head and every byte of its body.
    bool sentWhole(qsizetype bodyBytes) const
    {
        return info<long>(CURLINFO_REQUEST_SIZE) > 0 && info<curl_off_t>(CURLINFO_SIZE_UPLOAD_T) == bodyBytes;
    }

private:
    CURL* m_handle;
    curl_slist* m_headers = nullptr;
    char m_error[CURL_ERROR_SIZE] = {};
};

// A reply that arrived but whose bytes do not make one: its chunks or its encoding broken, or an
// answer without a status line (HTTP/0.9).
bool isDamage(CURLcode status, const QString& errorText)
{
    return status == CURLE_BAD_CONTENT_ENCODING || status == CURLE_UNSUPPORTED_PROTOCOL
           || (status == CURLE_RECV_ERROR && errorText.contains(QLatin1String("chunk"), Qt::CaseInsensitive));
}

// What a failed call tells the shop: what went wrong, in libcurl's words where they name it,
// and what to do about it.
QString failureText(const Transfer& transfer, CURLcode status, const Received& received, const QUrl& url,
                    const SoapHttpSettings& settings, qsizetype requestBytes)
{
    QString text;
    if (status == CURLE_OPERATION_TIMEDOUT)
        text = QStringLiteral("No reply from %1 within %2 seconds").arg(url.host(), seconds(settings.timeout));
    else if (status == CURLE_ABORTED_BY_CALLBACK)
        text = QStringLiteral("The call to %1 was stopped before its reply arrived").arg(url.host());
    else if (received.overLimit)
        text = QStringLiteral("The reply from %1 is larger than the limit of %2 bytes")
                   .arg(url.host())
                   .arg(settings.maxReplyBytes);
    // What arrived of a reply cut short or damaged is not used.
    else if (status == CURLE_PARTIAL_FILE || !received.cutShort.isEmpty())
        text = QStringLiteral("The reply from %1 was cut off (%2)")
                   .arg(url.host(), status == CURLE_OK ? received.cutShort : transfer.errorText(status));
    else if (isDamage(status, transfer.errorText(status)) || !received.damage.isEmpty())
        text = QStringLiteral("The reply from %1 was damaged on its way and cannot be used (%2)")
                   .arg(url.host(), status == CURLE_OK ? received.damage : transfer.errorText(status));
    else
        text = QStringLiteral("The call to %1 failed: %2")
                   .arg(url.toDisplayString(QUrl::RemoveUserInfo), transfer.errorText(status));
    if (status == CURLE_PEER_FAILED_VERIFICATION && transfer.untrustedIssuer())
        text += QStringLiteral("; the store's certificate authority can be trusted by naming a PEM file of its "
                               "certificate in the TrustedCertificates setting");
    // A server that speaks plain HTTP where TLS was expected.
    if (status == CURLE_SSL_CONNECT_ERROR && transfer.errorText(status).contains(QLatin1String("wrong version number")))
        text += QStringLiteral("; the server at that port does not speak HTTPS: the store address may need "
                               "another scheme (http://) or another port");
    if (transfer.sentWhole(requestBytes))
        text += QLatin1String(kMayHaveRun);
    return text;
}

// The authorities the server's certificate must come from: the ones given, or where libcurl
// looks for the system's. Raises when they cannot be read.
X509_STORE* readTrustedRoots(const QList<QSslCertificate>& certificates)
{
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    if (!store)
        throw ESoapTransportError(QStringLiteral("No room for the trusted certificates of the web-service call"));
    for (const QSslCertificate& certificate : certificates) {
        const QByteArray der = certificate.toDer();
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &bytes, long(der.size())), &X509_free);
        if (!x509 || X509_STORE_add_cert(store.get(), x509.get()) != 1)
            throw ESoapTransportError(QStringLiteral("The trusted certificate \"%1\" cannot be used")
                                          .arg(certificate.subjectDisplayName()));
    }
    if (certificates.isEmpty()) {
        const Transfer defaults;
        const char* file = defaults.info<const char*>(CURLINFO_CAINFO);
        const char* folder = defaults.info<const char*>(CURLINFO_CAPATH);
        if (file && X509_STORE_load_file(store.get(), file) != 1)
            throw ESoapTransportError(
                QStringLiteral("The system's trusted certificates cannot be read from %1").arg(QString::fromLocal8Bit(file)));
        if (folder && X509_STORE_load_path(store.get(), folder) != 1)
            throw ESoapTransportError(QStringLiteral("The system's trusted certificates cannot be read from %1")
                                          .arg(QString::fromLocal8Bit(folder)));
    }
    return store.release();
}

// Gives a connection's TLS context the transport's authorities in place of the ones libcurl
// would read for it, with the verification settings libcurl made (partial chains, trusted
// first) carried over.
CURLcode useTrustedRoots(CURL*, void* context, void* roots)
{
    auto* const tls = static_cast<SSL_CTX*>(context);
    auto* const store = static_cast<X509_STORE*>(roots);
    if (X509_VERIFY_PARAM_set1(X509_STORE_get0_param(store), X509_STORE_get0_param(SSL_CTX_get_cert_store(tls))) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(tls, store);
    return CURLE_OK;
}

}  // namespace

void SoapHttpTransport::TrustedRootsDeleter::operator()(x509_store_st* store) const
{
    X509_STORE_free(store);
}

void SoapHttpTransport::CookieJarDeleter::operator()(void* share) const
{
    curl_share_cleanup(share);
}

SoapHttpTransport::SoapHttpTransport(SoapHttpSettings settings, const QString& userAgent)
    : m_settings(std::move(settings)), m_userAgent(userAgent)
{
    if (m_settings.timeout.count() <= 0)
        throw ESoapError(QStringLiteral("The web-service call timeout must be positive"));
    if (m_settings.maxReplyBytes <= 0)
        throw ESoapError(QStringLiteral("The web-service reply limit must be positive"));
    initCurl();
    m_cookieJar.reset(curl_share_init());
    // Calls never overlap (the second is refused) and run one after the other on one thread, so
    // the shared cookies and TLS sessions need no lock. A kept TLS session lets
    // the next call's fresh connection skip the full handshake (the certificate was verified
    // when the session began).
    if (!m_cookieJar || curl_share_setopt(m_cookieJar.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK
        || curl_share_setopt(m_cookieJar.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        throw ESoapError(QStringLiteral("libcurl cannot keep the web service's cookies and TLS sessions"));
}

SoapHttpTransport::~SoapHttpTransport() = default;

SoapHttpReply SoapHttpTransport::post(const QByteArray& envelope, const QString& soapAction)
{
    return postAndRead(envelope, soapAction, {});
}

SoapHttpReply SoapHttpTransport::postAndRead(const QByteArray& envelope, const QString& soapAction,
                                             const ReplyReader& read)
{
    if (m_busy)
        throw ESoapError(QStringLiteral("A web-service call is still running; no other can start before it ends"));
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || m_url.host().isEmpty())
        throw ESoapTransportError(QStringLiteral("The service address \"%1\" is not an HTTP address").arg(m_url.toString()));
    m_busy = true;
    m_abort = false;
    const auto idle = qScopeGuard([this] { m_busy = false; });

    Transfer transfer;
    Received received;
    received.limit = m_settings.maxReplyBytes;
    const QByteArray url = m_url.toEncoded();
    const QByteArray userAgent = m_userAgent.toUtf8();
    transfer.set(CURLOPT_URL, url.constData());
    transfer.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    transfer.set(CURLOPT_POSTFIELDS, envelope.constData());
    transfer.addHeader("Content-Type: text/xml; charset=utf-8");
    transfer.addHeader("SOAPAction: \"" + soapAction.toUtf8() + '"');
    // No "Expect: 100-continue": libcurl sends a request again when a server refuses it with 417.
    transfer.addHeader("Expect:");
    // The connection is closed after the call; saying so keeps a server from waiting for more.
    transfer.addHeader("Connection: close");
    // gzip only, unpacked here (gunzip) rather than by libcurl.
    transfer.addHeader("Accept-Encoding: gzip");
    transfer.set(CURLOPT_HTTPHEADER, transfer.headers());
    transfer.set(CURLOPT_USERAGENT, userAgent.constData());
    transfer.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    transfer.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    transfer.set(CURLOPT_FOLLOWLOCATION, 0L);
    // Direct, as before: proxy variables in the environment must not reroute the store's calls.
    transfer.set(CURLOPT_PROXY, "");

    // Sent at most once. libcurl sends a request again by itself only on a kept-alive
    // connection it reuses and finds dead; a handle of its own and a fresh connection for every
    // call, closed after it, leave nothing to reuse.
    transfer.set(CURLOPT_FRESH_CONNECT, 1L);
    transfer.set(CURLOPT_FORBID_REUSE, 1L);

    transfer.set(CURLOPT_SSL_VERIFYPEER, 1L);
    transfer.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (scheme == QLatin1String("https")) {
        if (!m_trustedRoots)
            m_trustedRoots.reset(readTrustedRoots(m_settings.caCertificates));
        // libcurl reads no authorities of its own: the connection takes the transport's.
        transfer.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        transfer.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        transfer.set(CURLOPT_SSL_CTX_FUNCTION, &useTrustedRoots);
        transfer.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(m_trustedRoots.get()));
    }

    transfer.set(CURLOPT_TIMEOUT_MS, long(m_settings.timeout.count()));
    // The call runs on a thread of its own, where a timeout signal would hit the wrong thread.
    transfer.set(CURLOPT_NOSIGNAL, 1L);
    transfer.set(CURLOPT_SHARE, m_cookieJar.get());
    transfer.set(CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file read
    transfer.set(CURLOPT_HEADERFUNCTION, &takeHeader);
    transfer.set(CURLOPT_HEADERDATA, &received);
    transfer.set(CURLOPT_WRITEFUNCTION, &takeBody);
    transfer.set(CURLOPT_WRITEDATA, &received);
    transfer.set(CURLOPT_XFERINFOFUNCTION, &checkAbort);
    transfer.set(CURLOPT_XFERINFODATA, &m_abort);
    transfer.set(CURLOPT_NOPROGRESS, 0L);

    // On the call thread, while this thread handles its events.
    if (!m_callThread)
        m_callThread = std::make_unique<CallThread>();
    CURLcode status = CURLE_OK;
    const auto deadline = std::chrono::steady_clock::now() + m_settings.timeout;
    // A large body unpacks there too, so that the window turns meanwhile.
    m_callThread->run([&] {
        status = transfer.perform();
        if (status == CURLE_OK && !received.overLimit && received.gzip && !received.body.isEmpty())
            gunzip(received);
    });
    if (status != CURLE_OK || received.overLimit || !received.cutShort.isEmpty() || !received.damage.isEmpty())
        throw ESoapTransportError(failureText(transfer, status, received, m_url, m_settings, envelope.size()));

    SoapHttpReply reply;
    reply.status = int(transfer.responseCode());
    reply.reason = reasonPhrase(received.statusLine);
    reply.contentType = transfer.contentType();
    reply.location = transfer.redirectUrl();
    reply.body = std::move(received.body);
    if (read) {
        // A reply came, so the request went out whole.
        const ReadStop stop = [&]() -> QString {
            if (m_abort)
                return QStringLiteral("The call to %1 was stopped before its reply was read").arg(m_url.host())
                       + QLatin1String(kMayHaveRun);
            if (std::chrono::steady_clock::now() >= deadline)
                return QStringLiteral("The reply from %1 could not be read within %2 seconds")
                           .arg(m_url.host(), seconds(m_settings.timeout))
                       + QLatin1String(kMayHaveRun);
            return {};
        };
        m_callThread->run([&] { read(reply, stop); });
    }
    return reply;
}

}  // namespace qmx::soap
