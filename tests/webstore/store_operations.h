#pragma once

#include "platform/soap/soap_value.h"
#include "webstore/store_state.h"
#include "webstore/web_store_types.h"

namespace qmx::test {

class StoreDatabase;

struct ServiceAnswer {
    soap::SoapValue reply;  // the "ReplySet" part
    QString faultCode;      // "Client" or "Server" for a fault, else empty
    QString faultString;

    bool isFault() const { return !faultCode.isEmpty(); }
};

// Answers with a "ReplySet" of the service's string array type, or a single string.
ServiceAnswer arrayAnswer(const QStringList& items);
ServiceAnswer textAnswer(const QString& text);

// The server side of the web store's 13 operations: their normal answers, from the store's
// state and database.
class StoreOperations {
public:
    // database is null when the store runs without one; databaseProblem then says why.
    StoreOperations(StoreState& state, const StoreDatabase* database, QString databaseProblem);

    ServiceAnswer answer(CartwireOperation operation, const soap::SoapMessage& call);

private:
    ServiceAnswer executeCommand(const soap::SoapMessage& call);
    ServiceAnswer getWebOrderData();
    ServiceAnswer getWebOrderDataById(const soap::SoapMessage& call);
    ServiceAnswer getSecureUrl();
    ServiceAnswer getLatestXmlData(const soap::SoapMessage& call);
    ServiceAnswer storeFiles(const soap::SoapMessage& call, CartwireOperation operation, const QString& folderPart);
    ServiceAnswer authorizeUser(const soap::SoapMessage& call);
    ServiceAnswer authenticate(const soap::SoapMessage& call);
    ServiceAnswer updateStoreConfig(const soap::SoapMessage& call);
    ServiceAnswer queryDatabase(const soap::SoapMessage& call);
    ServiceAnswer getTableChecksums(const soap::SoapMessage& call);
    ServiceAnswer downloadFile(const soap::SoapMessage& call);

    StatementResult runStatement(const QString& statement);
    bool deleteWaitingOrder(int orderId);

    StoreState& m_state;
    const StoreDatabase* m_database;
    QString m_databaseProblem;
};

}  // namespace qmx::test
