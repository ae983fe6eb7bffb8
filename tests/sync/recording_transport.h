#pragma once

#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_transport.h"

#include <QList>

namespace qmx::test {

// A transport that keeps every envelope posted and answers from a queue.
class RecordingTransport : public soap::SoapTransport {
public:
    struct Post {
        QByteArray envelope;
        QString action;
        QString userAgent;
        QUrl url;
    };

    void setTargetURL(const QUrl& url) override { m_url = url; }
    QUrl targetURL() const override { return m_url; }
    void setUserAgent(const QString& userAgent) override { m_userAgent = userAgent; }
    QString userAgent() const override { return m_userAgent; }

    soap::SoapHttpReply post(const QByteArray& envelope, const QString& soapAction) override
    {
        posts.append({envelope, soapAction, m_userAgent, m_url});
        if (replies.isEmpty())
            throw soap::ESoapTransportError(QStringLiteral("No scripted reply"));
        return replies.takeFirst();
    }

    // Queues a reply whose response element carries the value as ReplySet.
    void replyWith(const soap::SoapValue& replySet, const QString& partNamespace = QStringLiteral("urn:Cartwire"))
    {
        replyWith(200, QStringLiteral("OK"), QStringLiteral("text/xml; charset=utf-8"),
                  soap::SoapEnvelopeWriter::write({QStringLiteral("urn:Cartwire"),
                                                   QStringLiteral("Response"),
                                                   {{QStringLiteral("ReplySet"), partNamespace, replySet}}}));
    }

    // Queues an HTTP reply of that status, content type and body.
    void replyWith(int status, const QString& reason, const QString& contentType, const QByteArray& body)
    {
        soap::SoapHttpReply reply;
        reply.status = status;
        reply.reason = reason;
        reply.contentType = contentType;
        reply.body = body;
        replies.append(reply);
    }

    void abort() override { ++aborts; }
    std::chrono::milliseconds callTimeout() const override { return timeout; }

    QList<Post> posts;
    std::chrono::milliseconds timeout{0};
    int aborts = 0;
    QList<soap::SoapHttpReply> replies;

private:
    QUrl m_url;
    QString m_userAgent;
};

}  // namespace qmx::test
