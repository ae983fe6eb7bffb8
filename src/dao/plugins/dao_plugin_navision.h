#pragma once

#include "dao/plugins/dao_plugin_mssql.h"

#include <functional>

namespace qmx
{

// Navision keeps its data in a SQL Server database with tables per company. Its items are
// keyed by item numbers, and the order-header facts live in the inbox row itself, whose
// order XML is stored as UTF-8 bytes.
class TQuillSyncDAOPluginNAVISION : public TQuillSyncDAOPluginMSSQL
{
public:
    using TQuillSyncDAOPluginMSSQL::TQuillSyncDAOPluginMSSQL;

    // The SQL Server steps, then the item-number, image and navigation tables.
    bool CreateKexTable() override;
    QString GetKexTableCreationSQL() const override;
    // Upgrades the inbox in the place of the header table: its Data becomes binary, it gains
    // the header columns (filled for older rows), and every company gets its customer
    // credentials and defaults tables.
    void CreateWebOrderDetailTable() override;
    // Writes the header facts into the inbox row of the order.
    bool updateWebOrderDetails(const TQuillmartWebOrderDetails& details) override;
    // "UPPER(" + value + ")".
    QString caseInsensitiveColumn(const QString& value) const override;

protected:
    // The order XML as UTF-8 bytes without a byte-order mark.
    QVariant inboxOrderData(const TQuillmartWebOrder& webOrder) const override;

private:
    // Turns an ntext Data column into image, all or nothing.
    void convertInboxDataToBinary();
    // Stores the header facts of the rows that have none yet.
    void fillOlderInboxRows();
    void createCompanyTables();
    void createCompanyTables(const QString& company);
    // Runs one step of the inbox upgrade; a database error is logged and the next step runs.
    void tolerated(const QString& step, const std::function<void()>& run);
};

}  // namespace qmx
