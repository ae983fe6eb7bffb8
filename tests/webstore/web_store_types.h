#pragma once

#include "platform/soap/soap_value.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmx::test {

// The operations of the Cartwire service, in the interface's order.
enum class CartwireOperation {
    ExecuteCommand,
    GetWebOrderData,
    GetWebOrderDataById,
    GetSecureURL,
    GetLatestXMLData,
    UploadImage,
    AuthorizeUser,
    Authenticate,
    UpdateStoreConfig,
    QueryDatabase,
    GetTableChecksums,
    UploadFile,
    DownloadFile,
};

QString operationName(CartwireOperation operation);
std::optional<CartwireOperation> operationFromName(const QString& name);
// Whether the operation's "ReplySet" is a string array (otherwise a single string).
bool repliesWithArray(CartwireOperation operation);
// Whether the reply's part is qualified by "urn:Cartwire" (the output children namespace).
bool qualifiesReplyPart(CartwireOperation operation);

// One request as the store received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString operation;  // the resolved operation name; empty when the envelope was unreadable
    QList<soap::SoapPart> parts;  // as the store read them
    QString readError;  // why the request was not read as a service call
    QByteArray version;  // of the request line, "HTTP/1.1"
    int connection = 0;  // which connection of the store's life carried it, from 1

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when missing
    const soap::SoapPart* part(const QString& name) const;
};

// A web order waiting on the store, as GetWebOrderDataById hands it out.
struct WebOrder {
    int id = 0;         // the WEBORDER ID of the account data
    QString name;       // the order's number
    QString data;       // the order document
    int orderId = 0;    // the order_id named by the DELETE after the import
    QString datePlaced; // UTC, "yyyymmddhhnnss" or "yyyy-mm-dd hh:nn:ss"
};

// A QueryDatabase statement with the code the store answered and the database's error.
// One file an UploadImage or UploadFile call stored, in the order the calls sent them.
struct StoredFile {
    QString folder;  // as sent
    QString name;
    QByteArray bytes;
    int call = 0;  // which call of its operation carried it, from 1
};

struct StatementResult {
    QString statement;
    QString code;
    QString error;
};

// What the next call of an operation gets instead of its normal answer.
// How the store answers the next GET of a file it serves.
enum class FileReply {
    Serve,
    CutOff,       // announces the whole content and sends half
    Stall,        // holds the request without an answer
    ServerError,  // status 500
};

struct ScriptedReply {
    enum class Kind {
        Values,  // answer with these positions (a string reply answers the first); no work done
        WorkThenValues,  // the work is done as normal, then answered with these positions
        Fault,   // HTTP 500 with a SOAP fault
        Stall,   // no answer until released; then the normal answer
        FaultAfterWork,  // the work is done as normal, then HTTP 500 with a SOAP fault
        // The work is done as normal, then the answer breaks and the connection ends:
        CutOff,        // the head and half the body that Content-Length announces
        ChunksCutOff,  // a chunked body without its last chunk
        Dropped,       // closed without an answer
        Reset,         // reset without an answer
    };
    Kind kind = Kind::Values;
    QStringList values;
    QString faultString;
};

}  // namespace qmx::test
