// The web-order header of the SQL Server branch: read from the order XML, stored in
// quillmart_weborder.
#include "dao/plugins/dao_plugin_mssql_base.h"

#include "dao/web_order_header.h"
#include "platform/db/statement.h"
#include "platform/exception.h"

namespace qmx {

bool TQuillSyncDAOPluginBaseMSSQL::parseWebOrder(const TQuillmartWebOrder& insertedWebOrder)
{
    return updateWebOrderDetails(
        parseWebOrderHeader(insertedWebOrder, [this](const QString& line) { Debug(line, 1); }));
}

bool TQuillSyncDAOPluginBaseMSSQL::updateWebOrderDetails(const TQuillmartWebOrderDetails& details)
{
    if (!TableExists(QStringLiteral("quillmart_weborder")))
        return false;
    // A refused header fails the order it belongs to: the caller undoes the order's transaction.
    runStatement(QStringLiteral("INSERT INTO quillmart_weborder  (weborderid, weborderfullname, webordersource, "
                                "webordershipping, webordercompany,weborderreference, marketplaceordernumber, "
                                "webordershipstate)  VALUES  (:orderid, :fullname, :domain, :shipping, "
                                ":companyname, :reference, :marketplaceordernumber, :ordershipstate)"),
                 webOrderHeaderParametersWithShipState(details), true);
    return true;
}

}  // namespace qmx
