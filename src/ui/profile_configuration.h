#pragma once

#include "config/table_definitions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qmx {

class ProfileDocumentStore;
namespace db {
class Connection;
}

// The "key=value" lines of a lookup property's query (fields "key" and "value"), in the order
// read; a query that fails gives the lines read before the failure.
QStringList PropertyLookupItems(db::Connection& connection, const QString& sql);

// The current profile's settings dialog's work on the table definitions, without a window:
// applies the navigation of the edition's navigation document and the property values, and
// saves Tables.XML and the properties in the POS database when something changed.
class ProfileConfiguration {
public:
    using UpdateSyncProperty = std::function<void(const QString& name, const QString& value)>;

    // The navigation document lies at navigationPath (the edition's "-navigation.xml" in the
    // profile's factory defaults).
    ProfileConfiguration(TableDefinitions& tables, ProfileDocumentStore& store, QString navigationPath,
                         UpdateSyncProperty updateSyncProperty);

    // Whether the navigation document exists, so that a navigation can be chosen.
    bool navigationConfigurable() const;

    // With the navigation configurable, applies the document's first navigation of the type
    // (WEB or POS); with property values (the grid's lines: each property with the value
    // entered), writes the non-empty ones that differ. True when the navigation was applied
    // and the definitions have an item table. A navigation document that does not parse
    // changes no table and gives its reason in problem. Raises EInOutError when Tables.XML
    // cannot be saved.
    bool configureProfile(bool bUseWebNavigation, const std::optional<QList<TableProperty>>& propertyValues,
                          QString* problem = nullptr);

private:
    bool applyNavigation(bool bUseWebNavigation, QString* problem);
    void applyNavigationTable(const QDomElement& navigationTable);
    void applyPropertyValues(const QList<TableProperty>& propertyValues);

    TableDefinitions& m_tables;
    ProfileDocumentStore& m_store;
    QString m_navigationPath;
    UpdateSyncProperty m_updateSyncProperty;
    bool m_modified = false;
};

}  // namespace qmx
