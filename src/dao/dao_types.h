#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

// Which program asks for a dataset: the synchronisation engine or the product-attribute editor.
enum class TQMAppType { qmxSync = 0, qmxKex = 1 };

// Selects a plugin may build itself instead of the sync SQL generator.
enum class TQuillSelectQueryType { sqlSelectImages = 0 };

// The facade's cached table-existence test, handed to every plugin.
using TQuillSyncDAOFuncExists = std::function<bool(const QString& tableName)>;

// Column types offered for product attributes.
using TQuillDAOAttributeTypes = QStringList;

// What the POS database turned out to be after a connect.
enum class TQuillDBType { dbUnknown, dbRMS, dbPOS2009 };

// How a checksum cache table keeps the key of its source row.
enum class CacheKeyType { Text, Integer };

// How a back end runs the anti-join that finds the cached keys whose POS rows are gone.
enum class AntiJoinForm {
    KeyList,           // a join with the POS keys read once into a list
    NotExists,         // NOT EXISTS on the key as the cache has it: the server hashes or merges
    IndexedNotExists,  // NOT EXISTS probing the POS key's own index, where it has one
    IndexedJoin,       // a left join probing the POS key's own index, where it has one
};

// The key column of a checksum cache table as the back end's catalogue describes it. A POS key
// cast into exactly this (type, character set and collation) meets the cache key without
// converting the column, so a join seeks on the cache table's key index.
struct CacheKeyColumn {
    CacheKeyColumn() = default;
    explicit CacheKeyColumn(CacheKeyType keyType, QString catalogueType = {})
        : type(keyType), dataType(std::move(catalogueType))
    {
    }

    CacheKeyType type = CacheKeyType::Text;
    QString dataType;      // the catalogue's name, lower case; empty when the catalogue was not read
    int length = 0;        // characters of a text key; 0 when unknown or unbounded
    QString characterSet;  // where a back end has one per column
    QString collation;
};

// One downloaded web order.
struct TQuillmartWebOrder {
    QString Number;         // the web order number
    qint32 RemoteID = 0;    // the order's id on the web store
    qint32 ExchangeID = 0;  // the order's row in the POS order inbox
    QDateTime Date;         // local time
    QDateTime UTCDate;
    QString Data;           // the order XML
    bool SendThankYouEmail = false;
};

// Why insertWebOrder wrote nothing of an order, for a caller that says what became of it.
struct WebOrderRefusal {
    QString reason;         // "insertWeborder: " and what the database said
    bool timedOut = false;  // a statement waited for a lock past its time-out
    // Set when the order was written but the database refused its thank-you mails.
    QString mailsNotQueued;
};

// Order-header facts taken from the order XML.
struct TQuillmartWebOrderDetails {
    qint32 ExchangeID = 0;
    QString ReferenceNumber;
    QString CustomerFullName;
    QString Domain;
    QString ShippingMethodName;
    QString CompanyName;
    QString MarketPlaceOrderNumber;
    QString ShipState;
};

}  // namespace qmx
