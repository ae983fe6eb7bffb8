#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qmx {

// What the mail engine is asked to send.
struct MailRequest {
    QString name;      // the template's title
    QString order;     // the web order's number
    QString fileName;  // the template file
    QString toName;
    QString toAddress;
    QString fromName;
    QString fromAddress;
    QString subject;
    QStringList blindCopies;
    QString body;
    QString variables;  // the queue row's NAME=value lines
};

// The request document without XML declaration: MAIL with its seven HEADERs, BODY and one
// VARIABLE per NAME=value line.
QString mailRequestDocument(const MailRequest& request);

// The form posted to the mail engine: the document as Base64 with "+" written "%2B", and the
// authkey, the upper-case hexadecimal MD5 of the secret followed by the Base64 text.
QByteArray mailRequestBody(const QString& document, const QString& secret);

}  // namespace qmx
