#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace qmx::soap {

// The largest reply a call takes unless its transport is set otherwise.
inline constexpr qint64 kMaxReplyBytes = 64LL * 1024 * 1024;

// The HTTP reply to one request, whatever its status.
struct SoapHttpReply {
    int status = 0;
    QString reason;
    QString contentType;
    QByteArray body;
    QString location;  // where a redirect points, made absolute
};

// Asked now and then by the reading of a reply: why it must end before it is done (its call's
// time ran out, or the call was stopped), or an empty text while it may go on. An empty stop
// never ends a reading.
using ReadStop = std::function<QString()>;
// Reads the reply that arrived, asking the stop as it goes.
using ReplyReader = std::function<void(const SoapHttpReply& reply, const ReadStop& stop)>;

// Carries envelopes to the service: one POST each, with the target address and user agent
// that were set last.
class SoapTransport {
public:
    virtual ~SoapTransport() = default;

    virtual void setTargetURL(const QUrl& url) = 0;
    virtual QUrl targetURL() const = 0;
    virtual void setUserAgent(const QString& userAgent) = 0;
    virtual QString userAgent() const = 0;

    // Posts the envelope with the header SOAPAction set to the action in double quotes and
    // returns the HTTP reply; raises ESoapTransportError when none arrives or it arrives cut
    // short, ESoapError when a call is already running on this transport. The envelope is sent
    // at most once: the server may have acted on it even when its reply was lost.
    virtual SoapHttpReply post(const QByteArray& envelope, const QString& soapAction) = 0;

    // Posts as post does, then has `read` read the reply where the call ran: its reading counts
    // within the call's time-out and abort ends it, as they end the transfer, and the stop it is
    // handed says when. A transport whose calls end at once has it read at once, with no stop.
    virtual SoapHttpReply postAndRead(const QByteArray& envelope, const QString& soapAction, const ReplyReader& read)
    {
        SoapHttpReply reply = post(envelope, soapAction);
        read(reply, {});
        return reply;
    }

    // Stops the call that is running, if any, so that post raises ESoapTransportError soon
    // instead of waiting for the reply; safe from inside the caller's event handling. The
    // server may still have acted on what it received. A transport whose calls end at once has
    // nothing to stop.
    virtual void abort() {}

    // The longest a call may last before the transport gives up on it; zero for a transport
    // whose calls end at once.
    virtual std::chrono::milliseconds callTimeout() const { return {}; }
};

}  // namespace qmx::soap
