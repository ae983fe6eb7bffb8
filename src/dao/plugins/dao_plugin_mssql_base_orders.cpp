// The web-order header of the SQL Server branch: read from the order XML, stored in
// quillmart_weborder.
#include "dao/plugins/dao_plugin_mssql_base.h"

#include "common/xml_helpers.h"
#include "platform/db/statement.h"
#include "platform/exception.h"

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

}  // namespace

QString TQuillSyncDAOPluginBaseMSSQL::getOrderSourceFromRootNode(const QDomElement& node, const QString& defaultValue)
{
    if (node.hasAttribute(QStringLiteral("source")))
        return node.attribute(QStringLiteral("source"));
    if (node.hasAttribute(QStringLiteral("amazonorderid")))
        return QStringLiteral("Amazon");
    return XMLAttribAsStringLiteral(node, QStringLiteral("domain"), defaultValue);
}

bool TQuillSyncDAOPluginBaseMSSQL::parseWebOrder(const TQuillmartWebOrder& insertedWebOrder)
{
    TQuillmartWebOrderDetails details;
    details.ExchangeID = insertedWebOrder.ExchangeID;
    details.ShippingMethodName = QStringLiteral("?");
    details.ReferenceNumber = insertedWebOrder.Number;

    QString error;
    const QDomDocument document =
        parseWideStringXML(insertedWebOrder.Data, QStringLiteral("web order ") + insertedWebOrder.Number, &error);
    const QDomElement order = document.firstChildElement(QStringLiteral("Order"));
    if (order.isNull()) {
        Debug(QStringLiteral("Failed to parse weborder: ")
                  + (document.isNull() ? error : QStringLiteral("the order XML has no element Order")),
              1);
    } else {
        details.ShippingMethodName = GetElementContent(order.firstChildElement(QStringLiteral("Shipping")), QString());
        Debug(QStringLiteral("ORDER PARSE: Shipping Method: ") + details.ShippingMethodName, 1);
        details.Domain = getOrderSourceFromRootNode(order, QString());
        Debug(QStringLiteral("ORDER PARSE:Source Domain: ") + details.Domain, 1);
        details.MarketPlaceOrderNumber = order.attribute(QStringLiteral("amazonorderid"));
        Debug(QStringLiteral("ORDER PARSE: Market Place Order#: ") + details.MarketPlaceOrderNumber, 1);

        // A later address overwrites what an earlier one of its type set.
        for (QDomElement address = order.firstChildElement(QStringLiteral("AddressInfo")); !address.isNull();
             address = address.nextSiblingElement(QStringLiteral("AddressInfo"))) {
            const QString type = address.attribute(QStringLiteral("type"));
            if (type.compare(QLatin1String("BILL"), Qt::CaseInsensitive) == 0) {
                details.CompanyName = GetElementContent(address.firstChildElement(QStringLiteral("Company")), QString());
                Debug(QStringLiteral("ORDER PARSE: Company Name: ") + details.CompanyName, 1);
                const QDomElement full =
                    address.firstChildElement(QStringLiteral("Name")).firstChildElement(QStringLiteral("Full"));
                if (!full.isNull()) {
                    details.CustomerFullName = GetElementContent(full, QString());
                    Debug(QStringLiteral("ORDER PARSE: Full Name: ") + details.CustomerFullName, 1);
                }
            } else if (type.compare(QLatin1String("SHIP"), Qt::CaseInsensitive) == 0) {
                details.ShipState = GetElementContent(address.firstChildElement(QStringLiteral("State")), QString());
            }
        }
    }
    return updateWebOrderDetails(details);
}

db::Parameters TQuillSyncDAOPluginBaseMSSQL::webOrderHeaderParameters(const TQuillmartWebOrderDetails& details)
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

bool TQuillSyncDAOPluginBaseMSSQL::updateWebOrderDetails(const TQuillmartWebOrderDetails& details)
{
    if (!TableExists(QStringLiteral("quillmart_weborder")))
        return false;
    db::Parameters parameters = webOrderHeaderParameters(details);
    parameters.set(QStringLiteral("ordershipstate"), columnText(details.ShipState, kShipStateSize));
    try {
        runStatement(QStringLiteral("INSERT INTO quillmart_weborder  (weborderid, weborderfullname, webordersource, "
                                    "webordershipping, webordercompany,weborderreference, marketplaceordernumber, "
                                    "webordershipstate)  VALUES  (:orderid, :fullname, :domain, :shipping, "
                                    ":companyname, :reference, :marketplaceordernumber, :ordershipstate)"),
                     parameters, true);
        return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("Failed during insertion: ") + e.message(), 1);
        return false;
    }
}

}  // namespace qmx
