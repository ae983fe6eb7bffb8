#include "dao/web_order_header.h"

#include "common/xml_helpers.h"

namespace qmx {
namespace {

// The text cut to the column's size, never splitting a surrogate pair. A null text would be
// bound as NULL, which the NOT NULL columns refuse: it becomes the empty text.
QString columnText(const QString& text, qsizetype size)
{
    QString out = text.left(size);
    if (out.size() == size && size > 0 && out.back().isHighSurrogate())
        out.chop(1);
    return out.isNull() ? QString(QLatin1String("")) : out;
}

// The column sizes of quillmart_weborder.
constexpr qsizetype kFullNameSize = 100;
constexpr qsizetype kSourceSize = 200;
constexpr qsizetype kShippingSize = 149;  // one short of the column, as the header has always been written
constexpr qsizetype kCompanySize = 100;
constexpr qsizetype kReferenceSize = 25;
constexpr qsizetype kMarketPlaceOrderNumberSize = 150;
constexpr qsizetype kShipStateSize = 50;  // the column older tables were given

bool hasType(const QDomElement& address, const char* type)
{
    return address.attribute(QStringLiteral("type")).compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

}  // namespace

TQuillmartWebOrderDetails parseWebOrderHeader(const TQuillmartWebOrder& order,
                                              const std::function<void(const QString&)>& debugLine)
{
    TQuillmartWebOrderDetails details;
    details.ExchangeID = order.ExchangeID;
    details.ShippingMethodName = QStringLiteral("?");
    details.ReferenceNumber = order.Number;

    QString error;
    const QDomDocument document =
        parseWideStringXML(order.Data, QStringLiteral("web order ") + order.Number, &error);
    const QDomElement root = document.firstChildElement(QStringLiteral("Order"));
    if (root.isNull()) {
        debugLine(QStringLiteral("Failed to parse weborder: ")
                  + (document.isNull() ? error : QStringLiteral("the order XML has no element Order")));
        return details;
    }
    details.ShippingMethodName = GetElementContent(root.firstChildElement(QStringLiteral("Shipping")), QString());
    debugLine(QStringLiteral("ORDER PARSE: Shipping Method: ") + details.ShippingMethodName);
    details.Domain = getOrderSourceFromRootNode(root, QString());
    debugLine(QStringLiteral("ORDER PARSE:Source Domain: ") + details.Domain);
    details.MarketPlaceOrderNumber = root.attribute(QStringLiteral("amazonorderid"));
    debugLine(QStringLiteral("ORDER PARSE: Market Place Order#: ") + details.MarketPlaceOrderNumber);

    for (QDomElement address = root.firstChildElement(QStringLiteral("AddressInfo")); !address.isNull();
         address = address.nextSiblingElement(QStringLiteral("AddressInfo"))) {
        if (hasType(address, "BILL")) {
            details.CompanyName = GetElementContent(address.firstChildElement(QStringLiteral("Company")), QString());
            debugLine(QStringLiteral("ORDER PARSE: Company Name: ") + details.CompanyName);
            const QDomElement full =
                address.firstChildElement(QStringLiteral("Name")).firstChildElement(QStringLiteral("Full"));
            if (!full.isNull()) {
                details.CustomerFullName = GetElementContent(full, QString());
                debugLine(QStringLiteral("ORDER PARSE: Full Name: ") + details.CustomerFullName);
            }
        } else if (hasType(address, "SHIP")) {
            details.ShipState = GetElementContent(address.firstChildElement(QStringLiteral("State")), QString());
        }
    }
    return details;
}

QString getOrderSourceFromRootNode(const QDomElement& node, const QString& defaultValue)
{
    if (node.hasAttribute(QStringLiteral("source")))
        return node.attribute(QStringLiteral("source"));
    if (node.hasAttribute(QStringLiteral("amazonorderid")))
        return QStringLiteral("Amazon");
    return XMLAttribAsStringLiteral(node, QStringLiteral("domain"), defaultValue);
}

db::Parameters webOrderHeaderParameters(const TQuillmartWebOrderDetails& details)
{
    db::Parameters parameters;
    parameters.set(QStringLiteral("orderid"), details.ExchangeID);
    parameters.set(QStringLiteral("fullname"), columnText(details.CustomerFullName, kFullNameSize));
    parameters.set(QStringLiteral("domain"), columnText(details.Domain, kSourceSize));
    parameters.set(QStringLiteral("shipping"), columnText(details.ShippingMethodName, kShippingSize));
    parameters.set(QStringLiteral("companyname"), columnText(details.CompanyName, kCompanySize));
    parameters.set(QStringLiteral("reference"), columnText(details.ReferenceNumber, kReferenceSize));
    parameters.set(QStringLiteral("marketplaceordernumber"),
                   columnText(details.MarketPlaceOrderNumber, kMarketPlaceOrderNumberSize));
    return parameters;
}

db::Parameters webOrderHeaderParametersWithShipState(const TQuillmartWebOrderDetails& details)
{
    db::Parameters parameters = webOrderHeaderParameters(details);
    parameters.set(QStringLiteral("ordershipstate"), columnText(details.ShipState, kShipStateSize));
    return parameters;
}

}  // namespace qmx
