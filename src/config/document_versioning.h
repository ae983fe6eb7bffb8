#pragma once

#include "foundation/log_types.h"

#include <QDomDocument>
#include <QString>
#include <functional>

namespace qmx {

namespace db {
class Connection;
}
class ProfileDocumentStore;

// The RMS schema generation of the connected database: 0 when its QuantityDiscount table cannot
// be read, 2 when that table has the column PercentOffPrice1, else 1.
int getRMSVersion(db::Connection& connection);

// Upgrades older table-definition documents step by step to the current format version.
class DocumentVersioning {
public:
    using RMSVersionQuery = std::function<int()>;
    // The path of a shipped file of the install folder, by its bare name.
    using ShippedFile = std::function<QString(const QString& fileName)>;

    // The store loads the shipped files that tables are reverted from. An empty log logs nothing.
    DocumentVersioning(ProfileDocumentStore& store, ShippedFile shippedFile, RMSVersionQuery rmsVersion,
                       TQuillLogFunction log);

    // Upgrades the document in memory from the version it was read with; true when a step
    // changed it in a way the caller must save. A step that needs the database waits, with the
    // version left below it, until the database is connected.
    bool CheckTableVersion(QDomDocument& tableXML, bool databaseConnected, double version) const;

private:
    ProfileDocumentStore& m_store;
    ShippedFile m_shippedFile;
    RMSVersionQuery m_rmsVersion;
    TQuillLogFunction m_log;
};

}  // namespace qmx
