/*
 * Brings a table-definition document up to the current format version in memory. CheckTableVersion
 * goes through the steps in ascending order, guided by the version the caller passes in, and
 * records progress in the root's VERSION attribute. The step to 9 reverts the QuantityDiscount
 * table from a shipped file chosen by the database's schema generation; without a connection it
 * waits and holds back the later version marks. Saving is left to the caller.
 */
#include "config/document_versioning.h"

#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "config/table_revert.h"
#include "platform/db/dataset.h"

#include <exception>

namespace qmx {
namespace {

const QString kVersion = QStringLiteral("VERSION");
const QString kQuantityDiscount = QStringLiteral("QuantityDiscount");

// The table must have a MAPPINGS child: on a null element Qt's appendChild does nothing and the
// mapping would be lost. Both callers check hasMappings first.
void appendMapping(QDomElement table, const QString& target, const QString& text, bool hidden)
{
    QDomDocument document = table.ownerDocument();
    QDomElement mapping = document.createElement(QStringLiteral("MAPPING"));
    if (hidden)
        SetXMLAttribAsBool(mapping, QStringLiteral("HIDDEN"), true);
    SetXMLAttribAsString(mapping, QStringLiteral("TARGET"), target);
    mapping.appendChild(document.createTextNode(text));
    table.firstChildElement(QStringLiteral("MAPPINGS")).appendChild(mapping);
}

bool hasMappings(const QDomElement& table)
{
    return !table.firstChildElement(QStringLiteral("MAPPINGS")).isNull();
}

void addCustomerTitle(const QDomDocument& tableXML)
{
    const QDomElement customer = getTableDefinition(tableXML, QStringLiteral("Customer"));
    if (!customer.isNull() && hasMappings(customer) && getFieldMapping(customer, QStringLiteral("customer_title")).isNull())
        appendMapping(customer, QStringLiteral("customer_title"), QStringLiteral("Customer.Title"), false);
}

// Every synchronised table needs the checksum column its cache compares with.
void addChecksumMappings(const QDomDocument& tableXML)
{
    for (QDomElement table = tableXML.documentElement().firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        // A table without TYPE counts as TABLE; other types are passed over. An existing checksum
        // mapping is kept, so repeated runs add no second one.
        if (XMLAttribAsString(table, QStringLiteral("TYPE"), QStringLiteral("TABLE")) == u"TABLE" && hasMappings(table)
            && getFieldMapping(table, QStringLiteral("checksum")).isNull())
            appendMapping(table, QStringLiteral("checksum"), QStringLiteral("Checksum"), true);
    }
}

}  // namespace

int getRMSVersion(db::Connection& connection)
{
    try {
        db::Dataset dataset(connection);
        // Only the columns are wanted: a forward-only cursor reads no rows.
        dataset.setCursorLocation(db::CursorLocation::Server);
        dataset.setCommandText(QStringLiteral("SELECT * FROM QuantityDiscount"));
        dataset.open();
        return dataset.hasField(QStringLiteral("PercentOffPrice1")) ? 2 : 1;
    } catch (const std::exception&) {
        return 0;
    }
}

DocumentVersioning::DocumentVersioning(ProfileDocumentStore& store, ShippedFile shippedFile,
                                       RMSVersionQuery rmsVersion, TQuillLogFunction log)
    : m_store(store)
    , m_shippedFile(std::move(shippedFile))
    , m_rmsVersion(std::move(rmsVersion))
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
{
}

// Take version 7 with a QuantityDiscount table. Connected to generation 2, VERSION goes to 8, to 9
// once Migration_QtyDiscount_RMS2.xml is applied, then to the current one. Unconnected, it stops
// at 8, and the result is still true because the step to 8 was made.
bool DocumentVersioning::CheckTableVersion(QDomDocument& tableXML, bool databaseConnected, double version) const
{
    QDomElement root = tableXML.documentElement();
    bool changed = false;
    bool waitsForDatabase = false;
    // A newer document is only warned about, not refused.
    if (version > TableDefinitions::kCurrentVersion) {
        m_log(QStringLiteral("WARNING: Table definitions may be incompatible with this version of Qmx Sync!"),
              LogColor::Red);
    } else if (version < 8) {
        addCustomerTitle(tableXML);
        SetXMLAttribAsInt(root, kVersion, 8);
        changed = true;
    }

    // The version variable still holds the value passed in, so a document just marked 8 goes on to
    // this step. Without a QuantityDiscount table there is nothing to revert and no connection is
    // needed.
    if (version < 9 && !getTableDefinition(tableXML, kQuantityDiscount).isNull()) {
        if (!databaseConnected) {
            // The revert depends on the database's schema: read without a connection, the
            // document stays below version 9 so that the next connected upgrade makes it.
            waitsForDatabase = true;
        } else if (const int generation = m_rmsVersion(); generation == 1 || generation == 2) {
            const QString file =
                m_shippedFile(QStringLiteral("Migration_QtyDiscount_RMS%1.xml").arg(generation));
            // A step already made stays to be saved when the revert fails.
            if (RevertTable(m_store, file, QStringLiteral("QuantityDiscountTable"),
                            getTableDefinition(tableXML, kQuantityDiscount), qmRevertAll, nullptr)) {
                SetXMLAttribAsInt(root, kVersion, 9);
                version = 9;
                changed = true;
            }
        }
    }

    // These steps move only the VERSION mark and leave the result as it was.
    if (!waitsForDatabase) {
        if (version < 10)
            SetXMLAttribAsInt(root, kVersion, 10);
        if (version < TableDefinitions::kCurrentVersion)
            SetXMLAttribAsInt(root, kVersion, TableDefinitions::kCurrentVersion);
    }
    // Runs whatever the version, even while a step waits. It does not affect the result; mappings
    // that go unsaved are added again by the next call on the reloaded document.
    addChecksumMappings(tableXML);
    return changed;
}

}  // namespace qmx
