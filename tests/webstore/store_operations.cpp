/*
 * Answers the store's SOAP operations from the shared StoreState and, for statements and
 * checksums, from the database. answer() picks the method for the operation; the helpers read the
 * call's named parts and throw BadCall when these are malformed, which answer() turns into a
 * Client fault. A missing database gives a Server fault, while a refused login or a failed
 * statement is an ordinary answer that carries its result in the items. The methods read their
 * parts before they take the state's mutex, and no database query runs while it is held.
 */
#include "webstore/store_operations.h"

#include "webstore/store_database.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace qmx::test {
namespace {

const QString kReplyPart = QStringLiteral("ReplySet");
constexpr int kLoginReplyPositions = 9;
// Positions count from 0, so the account document is the last of the nine.
constexpr int kAccountDocumentPosition = 8;

// A request the store cannot read as the operation's call; answered as a Client fault.
struct BadCall {
    QString message;
};

// The result refers to the value inside the call's part, so it must not be used after the call is
// gone.
const soap::SoapValue& requiredPart(const soap::SoapMessage& call, const QString& name)
{
    const soap::SoapPart* part = call.part(name, soap::kAnyNamespace);
    if (!part)
        throw BadCall{QStringLiteral("%1: the part %2 is missing").arg(call.name, name)};
    return part->value;
}

// An empty text is accepted; only a missing part or an array is a bad call.
QString textPart(const soap::SoapMessage& call, const QString& name)
{
    const soap::SoapValue& value = requiredPart(call, name);
    if (value.kind() == soap::SoapValue::Kind::Array)
        throw BadCall{QStringLiteral("%1: the part %2 must be a string, not an array").arg(call.name, name)};
    return value.text();
}

// The item texts (base64 text for binary arrays).
QStringList arrayPart(const soap::SoapMessage& call, const QString& name)
{
    const soap::SoapValue& value = requiredPart(call, name);
    // An empty array may come without any type information.
    if (value.kind() == soap::SoapValue::Kind::Scalar && !value.text().isEmpty())
        throw BadCall{QStringLiteral("%1: the part %2 must be an array").arg(call.name, name)};
    QStringList items;
    for (const soap::SoapValue& item : value.items()) {
        if (item.kind() == soap::SoapValue::Kind::Array)
            throw BadCall{QStringLiteral("%1: the part %2 holds an array where a string belongs").arg(call.name, name)};
        items.append(item.text());
    }
    return items;
}

QByteArray decodeBase64(const QString& text, const QString& what)
{
    // Base64 text may be wrapped over lines, and the strict decoder refuses whitespace, so it is
    // removed first: "SGVs bG8=" becomes "SGVsbG8=" and decodes to "Hello". Characters outside
    // Latin-1 turn into question marks here, which the decoder refuses as well.
    QByteArray compact = text.toLatin1();
    compact.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // This tests the decoding status, not the size, so an empty text is valid and gives an empty
    // file.
    if (!decoded)
        throw BadCall{QStringLiteral("%1 is not base64 data").arg(what)};
    return *decoded;
}

ServiceAnswer serverFault(QString message)
{
    return {{}, QStringLiteral("Server"), std::move(message)};
}

// The order of the items is the answer's format. The order's id, by which GetWebOrderDataById
// finds it, is not among them; the orderId sent here is the number that a DELETE on WebOrders has
// to name.
QStringList orderPositions(const WebOrder& order)
{
    return {order.name, order.data, QString::number(order.orderId), order.datePlaced};
}

// Uploads and downloads both build their keys here, so "images", "images/" and "images//" lead to
// the same file "images/a.png". Leading slashes are kept and make a different key.
QString fileKey(QString folder, const QString& name)
{
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name;
}

}  // namespace

ServiceAnswer arrayAnswer(const QStringList& items)
{
    return {soap::SoapValue::stringArray(items, {QStringLiteral("urn:Cartwire"), QStringLiteral("ItemAryElement")}), {}, {}};
}

ServiceAnswer textAnswer(const QString& text)
{
    return {soap::SoapValue::string(text), {}, {}};
}

// The state and the database are not owned and must outlive this object. The database may be null:
// deletes of waiting orders still work then, and databaseProblem becomes part of the fault for
// what needs SQL.
StoreOperations::StoreOperations(StoreState& state, const StoreDatabase* database, QString databaseProblem)
    : m_state(state), m_database(database), m_databaseProblem(std::move(databaseProblem))
{
}

ServiceAnswer StoreOperations::answer(CartwireOperation operation, const soap::SoapMessage& call)
{
    try {
        // There is no default case, so a compiler that checks enum switches can report an
        // operation that has none. A value that matches no case falls through to the fault at the
        // end.
        switch (operation) {
        case CartwireOperation::ExecuteCommand: return executeCommand(call);
        case CartwireOperation::GetWebOrderData: return getWebOrderData();
        case CartwireOperation::GetWebOrderDataById: return getWebOrderDataById(call);
        case CartwireOperation::GetSecureURL: return getSecureUrl();
        case CartwireOperation::GetLatestXMLData: return getLatestXmlData(call);
        case CartwireOperation::UploadImage: return storeFiles(call, operation, QStringLiteral("SavePath"));
        case CartwireOperation::AuthorizeUser: return authorizeUser(call);
        case CartwireOperation::Authenticate: return authenticate(call);
        case CartwireOperation::UpdateStoreConfig: return updateStoreConfig(call);
        case CartwireOperation::QueryDatabase: return queryDatabase(call);
        case CartwireOperation::GetTableChecksums: return getTableChecksums(call);
        case CartwireOperation::UploadFile: return storeFiles(call, operation, QStringLiteral("Path"));
        case CartwireOperation::DownloadFile: return downloadFile(call);
        }
    } catch (const BadCall& bad) {
        return {{}, QStringLiteral("Client"), bad.message};
    }
    return serverFault(QStringLiteral("unknown operation"));
}

// Runs no command: the text of the part is sent back as the answer.
ServiceAnswer StoreOperations::executeCommand(const soap::SoapMessage& call)
{
    return textAnswer(textPart(call, kReplyPart));
}

// The order stays in the list, so repeated calls give the same one until queryDatabase() receives
// its DELETE. With no waiting order the answer is an empty array.
ServiceAnswer StoreOperations::getWebOrderData()
{
    QMutexLocker lock(&m_state.mutex);
    return arrayAnswer(m_state.waitingOrders.isEmpty() ? QStringList() : orderPositions(m_state.waitingOrders.first()));
}

ServiceAnswer StoreOperations::getWebOrderDataById(const soap::SoapMessage& call)
{
    const QString idText = textPart(call, kReplyPart);
    bool isNumber = false;
    // toInt() also fails for empty text and for numbers beyond int, so 3000000000 gets the same
    // fault as "abc", while " 42 " is read as 42.
    const int id = idText.trimmed().toInt(&isNumber);
    if (!isNumber)
        throw BadCall{QStringLiteral("GetWebOrderDataById: the order id %1 is not an integer").arg(idText)};
    QMutexLocker lock(&m_state.mutex);
    for (const WebOrder& order : std::as_const(m_state.waitingOrders)) {
        if (order.id == id)
            return arrayAnswer(orderPositions(order));
    }
    // An order the store does not hold: the client reads the missing positions as empty.
    return arrayAnswer({});
}

ServiceAnswer StoreOperations::getSecureUrl()
{
    QMutexLocker lock(&m_state.mutex);
    return textAnswer(m_state.secureUrl);
}

ServiceAnswer StoreOperations::getLatestXmlData(const soap::SoapMessage& call)
{
    // The value is not used. The call is made for its check, so that a request with param1 missing
    // or sent as an array gets a fault and not the empty answer.
    textPart(call, QStringLiteral("param1"));
    return textAnswer(QString());
}

// Serves UploadImage and UploadFile, which differ in the name of the folder part and in the
// operation whose call count is noted. Names and contents belong together by index, so lists of
// unequal length are refused.
ServiceAnswer StoreOperations::storeFiles(const soap::SoapMessage& call, CartwireOperation operation,
                                          const QString& folderPart)
{
    const QString folder = textPart(call, folderPart);
    const QStringList names = arrayPart(call, QStringLiteral("Filenames"));
    const QStringList contents = arrayPart(call, QStringLiteral("DataArray"));
    if (names.size() != contents.size())
        throw BadCall{QStringLiteral("%1: Filenames and DataArray differ in length (%2 names, %3 files)")
                          .arg(call.name)
                          .arg(names.size())
                          .arg(contents.size())};
    // All items are decoded before the first file is stored, so one bad item faults the call and
    // leaves the state as it was.
    QList<QByteArray> files;
    for (qsizetype i = 0; i < contents.size(); ++i)
        files.append(decodeBase64(contents[i], QStringLiteral("DataArray[%1]").arg(i)));
    QMutexLocker lock(&m_state.mutex);
    QStringList stored;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A file stored again under the same key replaces the earlier content here, while uploads
        // below keeps an entry for both.
        m_state.files.insert(fileKey(folder, names[i]), files[i]);
        // The count is the same for all files of one call, because the lock is held through the
        // loop; this shows which files came together.
        m_state.uploads.append({folder, names[i], files[i], m_state.calls.value(operation)});
        stored.append(QStringLiteral("1"));
    }
    return arrayAnswer(stored);
}

// A wrong login is not a SOAP fault: the answer is an array whose first item is the reason in
// place of "Y".
ServiceAnswer StoreOperations::authorizeUser(const soap::SoapMessage& call)
{
    const QString user = textPart(call, QStringLiteral("Username"));
    const QString password = textPart(call, QStringLiteral("Password"));
    QMutexLocker lock(&m_state.mutex);
    if (user != m_state.account.user || password != m_state.account.password)
        return arrayAnswer({QStringLiteral("Invalid user name or password")});
    return arrayAnswer({QStringLiteral("Y"), m_state.account.loginMessage});
}

ServiceAnswer StoreOperations::authenticate(const soap::SoapMessage& call)
{
    const QStringList login = arrayPart(call, QStringLiteral("AuthArray"));
    QMutexLocker lock(&m_state.mutex);
    // This check protects the index accesses below. Items after the second are ignored.
    if (login.size() < 2)
        return arrayAnswer({QStringLiteral("The login names no user and password")});
    if (login[0] != m_state.account.user || login[1] != m_state.account.password)
        return arrayAnswer({QStringLiteral("Invalid user name or password")});
    // The list is created at full size, filled with empty strings, which makes the writes by index
    // valid. Positions 2 to 7 stay empty, so the account document keeps its place.
    QStringList reply(kLoginReplyPositions);
    reply[0] = QStringLiteral("Y");
    reply[1] = m_state.account.loginMessage;
    reply[kAccountDocumentPosition] = m_state.account.accountDocument;
    return arrayAnswer(reply);
}

ServiceAnswer StoreOperations::updateStoreConfig(const soap::SoapMessage& call)
{
    const QStringList keys = arrayPart(call, QStringLiteral("KeyArray"));
    const QStringList values = arrayPart(call, QStringLiteral("ValueArray"));
    if (keys.size() != values.size())
        throw BadCall{QStringLiteral("UpdateStoreConfig: KeyArray and ValueArray differ in length (%1 keys, %2 values)")
                          .arg(keys.size())
                          .arg(values.size())};
    // The lock covers the whole loop, so a test that reads storeConfig() sees all of the call's
    // values or none. If a key occurs twice, the last value stays and both places are answered
    // with "1".
    QMutexLocker lock(&m_state.mutex);
    QStringList stored;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        m_state.storeConfig.insert(keys[i], values[i]);
        stored.append(QStringLiteral("1"));
    }
    return arrayAnswer(stored);
}

// Works in two passes: the first finds the deletes of web orders, the second carries out the
// statements in their order. Those deletes act on the waiting orders in the state and never reach
// the database. The answer has one code per statement, and a failed statement does not stop the
// ones after it.
ServiceAnswer StoreOperations::queryDatabase(const soap::SoapMessage& call)
{
    // Matches just the plain form by order_id, in any case and spacing: "delete from weborders
    // where order_id = -7;" captures -7. With a further condition behind the number there is no
    // match, and the statement goes to the database.
    static const QRegularExpression orderDelete(
        QStringLiteral("^\\s*DELETE\\s+FROM\\s+WebOrders\\s+WHERE\\s+order_id\\s*=\\s*(-?\\d+)\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList statements = arrayPart(call, QStringLiteral("ExchangeSet"));
    QList<std::optional<int>> deletedOrders;
    for (const QString& statement : statements) {
        const QRegularExpressionMatch match = orderDelete.match(statement);
        // An empty optional marks what is not an order delete. Blank statements count among these,
        // so without a database they also cause the block to be refused.
        deletedOrders.append(match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt);
    }
    // Refuse the whole block rather than run part of it.
    if (!m_database && deletedOrders.contains(std::nullopt))
        return serverFault(QStringLiteral("the reference web store has no database: ") + m_databaseProblem);

    QStringList codes;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (deletedOrders[i]) {
            const bool found = deleteWaitingOrder(*deletedOrders[i]);
            codes.append(found ? QStringLiteral("1") : QStringLiteral("0"));
            // deleteWaitingOrder() takes the same mutex, so the lock may begin only after it has
            // returned; a plain QMutex held across that call would deadlock.
            QMutexLocker lock(&m_state.mutex);
            m_state.statements.append({statements[i], codes.last(), found ? QString() : QStringLiteral("no such web order")});
        } else if (statements[i].trimmed().isEmpty()) {
            // Nothing to do is done: the image slots that carry no statement.
            codes.append(QStringLiteral("1"));
        } else {
            codes.append(runStatement(statements[i]).code);
        }
    }
    return arrayAnswer(codes);
}

// Needs a database. queryDatabase() has already refused the block if there is none and a statement
// other than an order delete is in it.
StatementResult StoreOperations::runStatement(const QString& statement)
{
    // The statement runs before the lock is taken, so a slow one does not block tests that read
    // the state meanwhile.
    const StatementResult result = m_database->run(statement);
    QMutexLocker lock(&m_state.mutex);
    m_state.statements.append(result);
    return result;
}

// Compares orderId, not id, and removes the first match. It returns right after the removal, so
// the loop never goes on over the shortened list.
bool StoreOperations::deleteWaitingOrder(int orderId)
{
    QMutexLocker lock(&m_state.mutex);
    for (qsizetype i = 0; i < m_state.waitingOrders.size(); ++i) {
        if (m_state.waitingOrders[i].orderId == orderId) {
            m_state.waitingOrders.removeAt(i);
            m_state.deletedOrderIds.append(orderId);
            return true;
        }
    }
    return false;
}

ServiceAnswer StoreOperations::getTableChecksums(const soap::SoapMessage& call)
{
    const QStringList request = arrayPart(call, QStringLiteral("ExchangeSet"));
    // Without a database the call is a fault. The bad requests below are instead answered normally
    // with one "0=reason" item, the form that checksumPage() uses for a failed query.
    if (!m_database)
        return serverFault(QStringLiteral("the reference web store has no database: ") + m_databaseProblem);
    if (request.size() < 3)
        return arrayAnswer({QStringLiteral("0=GetTableChecksums expects the table, its key and a page number")});
    bool isNumber = false;
    const int page = request[2].trimmed().toInt(&isNumber);
    if (!isNumber || page < 1)
        return arrayAnswer({QStringLiteral("0=invalid page number: ") + request[2]});
    // The page size is copied in a scope of its own, so the lock is released before the query
    // starts.
    int pageSize = 0;
    {
        QMutexLocker lock(&m_state.mutex);
        pageSize = m_state.checksumPageSize;
    }
    return arrayAnswer(m_database->checksumPage(request[0], request[1], page, pageSize));
}

ServiceAnswer StoreOperations::downloadFile(const soap::SoapMessage& call)
{
    const QString folder = textPart(call, QStringLiteral("Path"));
    const QStringList names = arrayPart(call, QStringLiteral("Filenames"));
    QMutexLocker lock(&m_state.mutex);
    QStringList contents;
    // Each name gets one item, so the contents line up with the names. A file the store does not
    // hold gives an empty string, just as an empty file does.
    for (const QString& name : names)
        contents.append(QString::fromLatin1(m_state.files.value(fileKey(folder, name)).toBase64()));
    return arrayAnswer(contents);
}

}  // namespace qmx::test
