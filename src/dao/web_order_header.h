#pragma once

#include "dao/dao_types.h"
#include "platform/db/statement.h"

#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

// The order-header facts that every back end with an order-header table takes from the
// order XML: the root Order's Shipping, source and amazonorderid, and of its AddressInfo
// children (type "BILL" or "SHIP", any case, in document order, a later one overwriting an
// earlier one) the company, the full name and the ship state. Starts from shipping "?" and
// the reference = the order number; a document that cannot be read keeps those, with a debug
// line. Every value read is reported to debugLine.
TQuillmartWebOrderDetails parseWebOrderHeader(const TQuillmartWebOrder& order,
                                              const std::function<void(const QString&)>& debugLine);

// The order's source: the attribute "source" as stored (even when empty), else "Amazon"
// when it has "amazonorderid", else its "domain", else the default.
QString getOrderSourceFromRootNode(const QDomElement& node, const QString& defaultValue);

// The values of the header insert (:orderid, :fullname, :domain, :shipping, :companyname,
// :reference, :marketplaceordernumber), each text cut to its column so that a long one
// cannot cost the order its header row.
db::Parameters webOrderHeaderParameters(const TQuillmartWebOrderDetails& details);
// The same with :ordershipstate, for the tables that have the ship-state column.
db::Parameters webOrderHeaderParametersWithShipState(const TQuillmartWebOrderDetails& details);

}  // namespace qmx
