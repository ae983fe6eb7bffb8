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
    const db::Parameters parameters = webOrderHeaderParametersWithShipState(details);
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
