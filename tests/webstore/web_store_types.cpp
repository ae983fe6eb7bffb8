/*
 * Holds the fixed facts about the service's operations in one table, which the name and
 * reply-shape lookups read, and the search helpers of a recorded request.
 */
#include "webstore/web_store_types.h"

#include <array>

namespace qmx::test {
namespace {

struct OperationInfo {
    CartwireOperation operation;
    const char* name;
    bool arrayReply;
    bool qualifiedReply;
};

// Rows must stand in the order of the enum, because info uses the enum value as index:
// QueryDatabase is 9 and reads the tenth row. A new operation needs its row at the same position
// and a larger array size.
constexpr std::array<OperationInfo, 13> kOperations{{
    {CartwireOperation::ExecuteCommand, "executeCommand", false, false},
    {CartwireOperation::GetWebOrderData, "GetWebOrderData", true, true},
    {CartwireOperation::GetWebOrderDataById, "GetWebOrderDataById", true, true},
    {CartwireOperation::GetSecureURL, "GetSecureURL", false, false},
    {CartwireOperation::GetLatestXMLData, "GetLatestXMLData", false, false},
    {CartwireOperation::UploadImage, "UploadImage", true, true},
    {CartwireOperation::AuthorizeUser, "AuthorizeUser", true, true},
    {CartwireOperation::Authenticate, "Authenticate", true, true},
    {CartwireOperation::UpdateStoreConfig, "UpdateStoreConfig", true, true},
    {CartwireOperation::QueryDatabase, "QueryDatabase", true, true},
    {CartwireOperation::GetTableChecksums, "GetTableChecksums", true, true},
    {CartwireOperation::UploadFile, "UploadFile", true, true},
    {CartwireOperation::DownloadFile, "DownloadFile", true, true},
}};

const OperationInfo& info(CartwireOperation operation)
{
    return kOperations[static_cast<size_t>(operation)];
}

}  // namespace

QString operationName(CartwireOperation operation)
{
    return QString::fromLatin1(info(operation).name);
}

// A linear, case-sensitive search: "executeCommand" is found, "ExecuteCommand" is not. Callers
// must handle the empty result for unknown names.
std::optional<CartwireOperation> operationFromName(const QString& name)
{
    for (const OperationInfo& op : kOperations) {
        if (name == QLatin1String(op.name))
            return op.operation;
    }
    return std::nullopt;
}

bool repliesWithArray(CartwireOperation operation)
{
    return info(operation).arrayReply;
}

bool qualifiesReplyPart(CartwireOperation operation)
{
    return info(operation).qualifiedReply;
}

// When a header is repeated, the first one wins. A missing header and one with an empty value look
// the same to the caller.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The pointer refers into this record's own list, so it is valid only while the record lives and
// its parts stay unchanged. Null means no part has that exact name.
const soap::SoapPart* RecordedRequest::part(const QString& name) const
{
    for (const soap::SoapPart& p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

}  // namespace qmx::test
