/*
 * Turns the web store's operations into SOAP calls and hands back the reply's text or strings.
 * Each public method packs its arguments into named parts and passes them, with one of the
 * constant operation descriptions, to callForText or callForArray. Both send through call(), which
 * asks the client for the reply's ReplySet part, and convert what comes back. Sending and
 * converting run inside reported(), so a SOAP error from either step reaches the failure log
 * before the caller sees it.
 */
#include "sync/cartwire_service.h"

#include "platform/soap/soap_errors.h"

namespace qmx {
namespace {
using soap::SoapOperation;
using soap::SoapPart;
using soap::SoapValue;

// Names the part read from replies and also the request part of GetWebOrderDataById, so changing
// it alters both directions.
const QString kReplySet = QStringLiteral("ReplySet");

// Whether the child elements of a request or reply carry the service's namespace or are described
// with kAnyNamespace; each operation chooses for input and output separately.
enum class Children { Qualified, Any };
enum class Request { Named, Empty };

// The result is filled by position with six strings, so the compiler would not notice two of them
// swapped.
SoapOperation operation(const char* name, Children input, Children output, Request request = Request::Named)
{
    const QString operationName = QString::fromLatin1(name);
    const auto childrenNamespace = [](Children children) {
        return children == Children::Qualified ? QString(Cartwire::Namespace) : QString(soap::kAnyNamespace);
    };
    // An Empty operation keeps its own name in the first field but takes the element EmptyResponse
    // in the service's namespace. GetSecureURL thus gives GetSecureURL and EmptyResponse, while
    // GetWebOrderDataById gives its own name twice, with the LibraryName namespace.
    const bool empty = request == Request::Empty;
    return {operationName,
            QString(Cartwire::Action),
            empty ? QString(Cartwire::Namespace) : QString(Cartwire::LibraryName),
            empty ? QStringLiteral("EmptyResponse") : operationName,
            childrenNamespace(input),
            childrenNamespace(output)};
}

const SoapOperation kExecuteCommand = operation("executeCommand", Children::Any, Children::Any);
const SoapOperation kGetWebOrderData = operation("GetWebOrderData", Children::Any, Children::Qualified, Request::Empty);
const SoapOperation kGetWebOrderDataById = operation("GetWebOrderDataById", Children::Any, Children::Qualified);
const SoapOperation kGetSecureURL = operation("GetSecureURL", Children::Any, Children::Any, Request::Empty);
const SoapOperation kGetLatestXMLData = operation("GetLatestXMLData", Children::Any, Children::Any);
const SoapOperation kUploadImage = operation("UploadImage", Children::Qualified, Children::Qualified);
const SoapOperation kAuthorizeUser = operation("AuthorizeUser", Children::Any, Children::Qualified);
const SoapOperation kAuthenticate = operation("Authenticate", Children::Qualified, Children::Qualified);
const SoapOperation kUpdateStoreConfig = operation("UpdateStoreConfig", Children::Qualified, Children::Qualified);
const SoapOperation kQueryDatabase = operation("QueryDatabase", Children::Qualified, Children::Qualified);
const SoapOperation kGetTableChecksums = operation("GetTableChecksums", Children::Qualified, Children::Qualified);
const SoapOperation kUploadFile = operation("UploadFile", Children::Qualified, Children::Qualified);
const SoapOperation kDownloadFile = operation("DownloadFile", Children::Qualified, Children::Qualified);

SoapPart text(const char* name, const QString& value)
{
    return {QString::fromLatin1(name), QString(), SoapValue::string(value)};
}

// The array's type is ItemAryElement in the service's namespace whatever the part is called, so
// Filenames and KeyArray differ only in their part name.
SoapPart strings(const char* name, const ItemAryElement& value)
{
    return {QString::fromLatin1(name), QString(),
            SoapValue::stringArray(value.toStringList(), {QString(Cartwire::Namespace), QStringLiteral("ItemAryElement")})};
}

SoapPart streams(const char* name, const ImageData& value)
{
    return {QString::fromLatin1(name), QString(),
            SoapValue::binaryArray(value.toList(), {QString(Cartwire::Namespace), QStringLiteral("ImageData")})};
}

QString replyName(const SoapOperation& operation)
{
    return QStringLiteral("ReplySet of the reply to %1").arg(operation.name);
}

// Tests the error's dynamic type, so it needs the caught object itself by reference; a copy made
// as ESoapError would always end in the last line.
QString failureLine(const soap::ESoapError& error)
{
    if (const auto* fault = dynamic_cast<const soap::ESoapFault*>(&error)) {
        // The store's own words first, then what tells one fault from another.
        QStringList facts;
        if (!fault->faultCode().isEmpty())
            facts.append(QStringLiteral("fault code ") + fault->faultCode());
        if (!fault->httpStatus().isEmpty())
            facts.append(fault->httpStatus());
        // The string and the detail are separate sentences of the store's.
        QStringList words;
        // Both texts are trimmed first, so one of blanks only counts as missing. "Login failed"
        // and "User locked" become "Login failed; User locked".
        for (const QString& text : {fault->faultString().trimmed(), fault->faultDetail().trimmed()}) {
            if (!text.isEmpty())
                words.append(text);
        }
        const QString line = words.isEmpty() ? QStringLiteral("the store gave no reason") : words.join(QStringLiteral("; "));
        // With the code "Client" and the status "500" the line ends in " (fault code Client,
        // 500)"; with neither, the brackets are left out.
        return QStringLiteral("SOAP Fault: ") + line
               + (facts.isEmpty() ? QString() : QStringLiteral(" (") + facts.join(QStringLiteral(", ")) + u')');
    }
    if (dynamic_cast<const soap::ESoapTransportError*>(&error))
        return QStringLiteral("SOAP Server Failure: ") + error.message();
    return QStringLiteral("SOAP Server Exception Error: ") + error.message();
}

// The reading's result; a failure is reported to the log and raised again.
template <typename Read>
auto reported(const CartwireService::FailureLog& log, Read read) -> decltype(read())
{
    // Only ESoapError is logged; other exceptions pass through without a line.
    try {
        return read();
    } catch (const soap::ESoapError& e) {
        // Without a log the error is still raised.
        if (log)
            log(failureLine(e));
        // A bare throw keeps the error's own type, so callers can still tell a fault from a
        // transport error.
        throw;
    }
}
}  // namespace

CartwireService::CartwireService(soap::SoapTransport& channel, soap::SoapReaderLimits limits, FailureLog failureLog)
    : m_client(channel, limits), m_failureLog(std::move(failureLog))
{
}

// Does no logging itself, so it is called from within reported().
SoapValue CartwireService::call(const SoapOperation& operation, QList<SoapPart> parts)
{
    return m_client.call(operation, std::move(parts), kReplySet);
}

ItemAryElement CartwireService::callForArray(const SoapOperation& operation, QList<SoapPart> parts)
{
    return reported(m_failureLog, [&] {
        // The parts are moved out here, which is sound because reported() runs the reading once; a
        // second run would send an emptied list.
        return ItemAryElement(soap::toStringList(call(operation, std::move(parts)), replyName(operation)));
    });
}

QString CartwireService::callForText(const SoapOperation& operation, QList<SoapPart> parts)
{
    return reported(m_failureLog, [&] { return soap::toText(call(operation, std::move(parts)), replyName(operation)); });
}

void CartwireService::executeCommand(QString& ReplySet)
{
    // The argument is both the command sent and the place for the reply. When the call raises, the
    // assignment is not reached and the caller's text stays as it was.
    ReplySet = callForText(kExecuteCommand, {text("ReplySet", ReplySet)});
}

ItemAryElement CartwireService::GetWebOrderData()
{
    return callForArray(kGetWebOrderData, {});
}

ItemAryElement CartwireService::GetWebOrderDataById(int ReplySet)
{
    // The number travels as an integer part, under the same name the reply uses.
    return callForArray(kGetWebOrderDataById, {{kReplySet, QString(), SoapValue::integer(ReplySet)}});
}

QString CartwireService::GetSecureURL()
{
    return callForText(kGetSecureURL, {});
}

QString CartwireService::GetLatestXMLData(const QString& param1)
{
    return callForText(kGetLatestXMLData, {text("param1", param1)});
}

ItemAryElement CartwireService::UploadImage(const QString& SavePath, const ItemAryElement& Filenames,
                                            const ImageData& DataArray)
{
    return callForArray(kUploadImage,
                        {text("SavePath", SavePath), strings("Filenames", Filenames), streams("DataArray", DataArray)});
}

ItemAryElement CartwireService::AuthorizeUser(const QString& Username, const QString& Password)
{
    return callForArray(kAuthorizeUser, {text("Username", Username), text("Password", Password)});
}

ItemAryElement CartwireService::Authenticate(const ItemAryElement& AuthArray)
{
    return callForArray(kAuthenticate, {strings("AuthArray", AuthArray)});
}

ItemAryElement CartwireService::UpdateStoreConfig(const ItemAryElement& KeyArray, const ItemAryElement& ValueArray)
{
    // Keys and values go out as two separate arrays whose lengths are not compared here, so the
    // caller keeps them in step.
    return callForArray(kUpdateStoreConfig, {strings("KeyArray", KeyArray), strings("ValueArray", ValueArray)});
}

ItemAryElement CartwireService::QueryDatabase(const ItemAryElement& ExchangeSet)
{
    return callForArray(kQueryDatabase, {strings("ExchangeSet", ExchangeSet)});
}

ItemAryElement CartwireService::GetTableChecksums(const ItemAryElement& ExchangeSet)
{
    return callForArray(kGetTableChecksums, {strings("ExchangeSet", ExchangeSet)});
}

ItemAryElement CartwireService::UploadFile(const QString& Path, const ItemAryElement& Filenames,
                                           const ImageData& DataArray)
{
    return callForArray(kUploadFile,
                        {text("Path", Path), strings("Filenames", Filenames), streams("DataArray", DataArray)});
}

ItemAryElement CartwireService::DownloadFile(const QString& Path, const ItemAryElement& Filenames)
{
    // The reply is converted to strings like the other array replies, not to ImageData as used for
    // uploads.
    return callForArray(kDownloadFile, {text("Path", Path), strings("Filenames", Filenames)});
}

}  // namespace qmx
