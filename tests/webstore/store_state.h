#pragma once

#include "webstore/mail_engine_service.h"
#include "webstore/support_portal_service.h"
#include "webstore/web_store_types.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <optional>

namespace qmx::test {

struct StoreAccount {
    QString user = QStringLiteral("store-user");
    QString password = QStringLiteral("store-password");
    QString loginMessage = QStringLiteral("Welcome to the reference web store");
    QString accountDocument;  // position 8 of a successful login
};

// What a test has set up and what the store has seen. The test thread and the server thread
// both use it, always under the mutex.
struct StoreState {
    mutable QMutex mutex;
    StoreAccount account;
    QList<WebOrder> waitingOrders;
    QList<int> deletedOrderIds;
    QMap<QString, QByteArray> files;  // "folder/name" of every uploaded file
    QList<StoredFile> uploads;        // every uploaded file, as it came
    QMap<CartwireOperation, int> calls;  // service calls received, whatever they were answered
    QMap<QString, QString> storeConfig;
    QMap<CartwireOperation, QList<ScriptedReply>> scripts;
    QList<RecordedRequest> requests;
    QList<StatementResult> statements;
    int checksumPageSize = 500;
    // Both parameterless operations send the same empty "EmptyResponse" element, so the wire
    // cannot tell them apart; the test says which one it calls.
    CartwireOperation emptyRequestOperation = CartwireOperation::GetWebOrderData;
    QString secureUrl;
    // The mail engine: its shared secret, the replies scripted for the next mails (accepted
    // when none is left) and every mail received.
    QString mailSecret;
    QList<MailReply> mailReplies;
    QList<RecordedMail> mails;
    // The factory-default files, by their path below the factory-defaults folder
    // ("RMSSO/tables.xml"), and the replies scripted for the next requests of one (served
    // when none is left).
    QMap<QString, QByteArray> factoryDefaults;
    QList<FileReply> factoryDefaultReplies;
    // The support portal: the authorisation text it shares with the program, the replies
    // scripted for the next uploads (accepted when none is left) and every upload received.
    QString supportAuthText;
    QList<SupportReply> supportReplies;
    QList<RecordedUpload> supportUploads;

    // Takes the next scripted reply of the operation; call with the mutex held.
    std::optional<ScriptedReply> takeScript(CartwireOperation operation)
    {
        auto it = scripts.find(operation);
        if (it == scripts.end() || it->isEmpty())
            return std::nullopt;
        return it->takeFirst();
    }
};

}  // namespace qmx::test
