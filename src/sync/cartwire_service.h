#pragma once

#include "platform/soap/soap_client.h"
#include "sync/image_data.h"
#include "sync/item_ary_element.h"

#include <functional>

namespace qmx {

// The web store's service identity.
namespace Cartwire {
inline constexpr QLatin1StringView LibraryName("CartwireServiceLibrary");
inline constexpr QLatin1StringView Namespace("urn:Cartwire");
inline constexpr QLatin1StringView Action("urn:CartwireAction");
}  // namespace Cartwire

// The web store's service: every call blocks until its reply is read and raises a soap
// ESoapError (ESoapFault, ESoapTransportError) when it fails. Parameter names are the SOAP
// part names.
class ICartwireService {
public:
    virtual ~ICartwireService() = default;

    // Sends the text and puts the server's answer in its place.
    virtual void executeCommand(QString& ReplySet) = 0;
    virtual ItemAryElement GetWebOrderData() = 0;
    virtual ItemAryElement GetWebOrderDataById(int ReplySet) = 0;
    virtual QString GetSecureURL() = 0;
    virtual QString GetLatestXMLData(const QString& param1) = 0;
    virtual ItemAryElement UploadImage(const QString& SavePath, const ItemAryElement& Filenames,
                                       const ImageData& DataArray) = 0;
    virtual ItemAryElement AuthorizeUser(const QString& Username, const QString& Password) = 0;
    virtual ItemAryElement Authenticate(const ItemAryElement& AuthArray) = 0;
    virtual ItemAryElement UpdateStoreConfig(const ItemAryElement& KeyArray, const ItemAryElement& ValueArray) = 0;
    virtual ItemAryElement QueryDatabase(const ItemAryElement& ExchangeSet) = 0;
    virtual ItemAryElement GetTableChecksums(const ItemAryElement& ExchangeSet) = 0;
    virtual ItemAryElement UploadFile(const QString& Path, const ItemAryElement& Filenames,
                                      const ImageData& DataArray) = 0;
    virtual ItemAryElement DownloadFile(const QString& Path, const ItemAryElement& Filenames) = 0;
};

// The service over a SOAP transport: RPC/encoded requests in the library's namespace, the
// arrays as multi-reference values of the types ItemAryElement and ImageData in urn:Cartwire,
// the parts of most requests and replies qualified by urn:Cartwire, and the two operations
// without parameters sending an empty EmptyResponse element in urn:Cartwire.
//
// Every failed call is reported to the failure log before it raises: "SOAP Server Failure: "
// when no usable reply came, "SOAP Fault: " with the fault's string and detail (then its code
// and an HTTP status other than 200), and "SOAP
// Server Exception Error: " for a reply that cannot be read as the operation's answer.
class CartwireService : public ICartwireService {
public:
    using FailureLog = std::function<void(const QString& line)>;

    explicit CartwireService(soap::SoapTransport& channel, soap::SoapReaderLimits limits = {},
                             FailureLog failureLog = {});

    void executeCommand(QString& ReplySet) override;
    ItemAryElement GetWebOrderData() override;
    ItemAryElement GetWebOrderDataById(int ReplySet) override;
    QString GetSecureURL() override;
    QString GetLatestXMLData(const QString& param1) override;
    ItemAryElement UploadImage(const QString& SavePath, const ItemAryElement& Filenames,
                               const ImageData& DataArray) override;
    ItemAryElement AuthorizeUser(const QString& Username, const QString& Password) override;
    ItemAryElement Authenticate(const ItemAryElement& AuthArray) override;
    ItemAryElement UpdateStoreConfig(const ItemAryElement& KeyArray, const ItemAryElement& ValueArray) override;
    ItemAryElement QueryDatabase(const ItemAryElement& ExchangeSet) override;
    ItemAryElement GetTableChecksums(const ItemAryElement& ExchangeSet) override;
    ItemAryElement UploadFile(const QString& Path, const ItemAryElement& Filenames,
                              const ImageData& DataArray) override;
    ItemAryElement DownloadFile(const QString& Path, const ItemAryElement& Filenames) override;

private:
    soap::SoapValue call(const soap::SoapOperation& operation, QList<soap::SoapPart> parts);
    ItemAryElement callForArray(const soap::SoapOperation& operation, QList<soap::SoapPart> parts);
    QString callForText(const soap::SoapOperation& operation, QList<soap::SoapPart> parts);

    soap::SoapClient m_client;
    FailureLog m_failureLog;
};

}  // namespace qmx
