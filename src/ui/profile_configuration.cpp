/*
 * Applies a navigation document and the values entered for properties to the table definitions in
 * memory, then stores the result once. configureProfile runs the two steps in that order; a step
 * that changes the definitions raises m_modified, and only then are the properties reloaded,
 * copied to the POS database and Tables.XML saved. The steps work directly on the shared DOM tree
 * of TableDefinitions, so an edit takes effect in memory before the save. PropertyLookupItems
 * stands apart and only reads a lookup's choices.
 */
#include "ui/profile_configuration.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "config/table_document.h"
#include "config/table_revert.h"
#include "platform/db/dataset.h"
#include "platform/exception.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kTable = QStringLiteral("TABLE");

// Gives the first match in document order, comparing TYPE case-sensitively, or a null element when
// there is none.
QDomElement firstNavigationOfType(const QDomDocument& navigation, const QString& type)
{
    const QDomElement root = navigation.documentElement();
    for (QDomElement n = root.firstChildElement(QStringLiteral("NAVIGATION")); !n.isNull();
         n = n.nextSiblingElement(QStringLiteral("NAVIGATION"))) {
        if (XMLAttribAsString(n, QStringLiteral("TYPE"), QString()) == type)
            return n;
    }
    return {};
}

// Changes only a mapping the table already has; a missing target is left missing rather than
// created.
void setMappingText(const QDomElement& table, const QString& target, const QString& text)
{
    const QDomElement mapping = getFieldMapping(table, target);
    if (!mapping.isNull())
        SetElementContent(mapping, text);
}

}  // namespace

QStringList PropertyLookupItems(db::Connection& connection, const QString& sql)
{
    QStringList items;
    try {
        db::Dataset query(connection);
        // Read forward, so that a failure keeps the lines before it.
        query.setCursorLocation(db::CursorLocation::Server);
        query.setCommandText(sql);
        // Both values go into one arg() call, which fills the places in a single pass: a key that
        // itself contains "%2" is not filled in again by the value.
        for (query.open(); !query.eof(); query.next())
            items.append(QStringLiteral("%1=%2").arg(query.field(QStringLiteral("key")).asString(),
                                                     query.field(QStringLiteral("value")).asString()));
    } catch (const QmxException&) {
        // A lookup that cannot be read offers what it has; the value can still be typed.
    }
    return items;
}

ProfileConfiguration::ProfileConfiguration(TableDefinitions& tables, ProfileDocumentStore& store,
                                           QString navigationPath, UpdateSyncProperty updateSyncProperty)
    : m_tables(tables)
    , m_store(store)
    , m_navigationPath(std::move(navigationPath))
    , m_updateSyncProperty(std::move(updateSyncProperty))
{
}

bool ProfileConfiguration::navigationConfigurable() const
{
    // Looked up on disk at each call, and a folder of that name does not count.
    return !m_navigationPath.isEmpty() && QFileInfo(m_navigationPath).isFile();
}

// The two steps are independent: property values are written even when the navigation could not be
// applied, and the result speaks of the navigation alone. A false result can therefore still come
// with a save, for example when one property differs and no navigation document exists.
bool ProfileConfiguration::configureProfile(bool bUseWebNavigation,
                                            const std::optional<QList<TableProperty>>& propertyValues,
                                            QString* problem)
{
    // Cleared at each call, so that a change made by an earlier call does not cause another save.
    m_modified = false;
    // Without a navigation document applyNavigation is not entered, so problem stays as the caller
    // passed it.
    const bool result = navigationConfigurable() && applyNavigation(bUseWebNavigation, problem);
    if (propertyValues)
        applyPropertyValues(*propertyValues);
    if (m_modified) {
        // The order matters: the properties are read again from the edited definitions before they
        // are copied. The file comes last, so a save that raises leaves the database copy already
        // made.
        m_tables.LoadTableProperties();
        m_tables.CopyTablePropertiesToDB(m_updateSyncProperty);
        m_tables.SaveTableFile(true, true);
    }
    return result;
}

// False has three causes: the document could not be read (the only one that fills problem), the
// chosen navigation has no tables, or the definitions have no item table afterwards. In the last
// case the changes are kept and m_modified is set.
bool ProfileConfiguration::applyNavigation(bool bUseWebNavigation, QString* problem)
{
    QDomDocument navigation;
    if (!m_store.LoadXmlFromFile(navigation, QStringLiteral("NavigationXML"), m_navigationPath, false, true)) {
        if (problem)
            *problem = QStringLiteral("The navigation document %1 could not be read; the navigation was not changed.")
                           .arg(QDir::toNativeSeparators(m_navigationPath));
        return false;
    }
    const QDomElement chosen =
        firstNavigationOfType(navigation, bUseWebNavigation ? QStringLiteral("WEB") : QStringLiteral("POS"));
    // The tables may sit in a TABLES element or directly under NAVIGATION. When no navigation of
    // the type exists, chosen is null, so holder is null too and the check below returns before
    // anything is changed.
    const QDomElement tables = chosen.firstChildElement(QStringLiteral("TABLES"));
    const QDomElement holder = tables.isNull() ? chosen : tables;
    if (holder.firstChildElement(kTable).isNull())
        return false;

    const QString categoryMap =
        XMLAttribAsStringLiteral(chosen, QStringLiteral("CATEGORYMAP"), QStringLiteral("WebCategoryID"));
    const QString departmentMap =
        XMLAttribAsStringLiteral(chosen, QStringLiteral("DEPARTMENTMAP"), QStringLiteral("WebDepartmentID"));
    for (QDomElement table = holder.firstChildElement(kTable); !table.isNull();
         table = table.nextSiblingElement(kTable))
        applyNavigationTable(table);

    bool result = false;
    // Looked up only after the tables are applied, because one of them may have added, replaced or
    // removed the item table. The two mapping texts set here thus win over those the navigation's
    // own item table brought.
    const QDomElement item = getTableDefinition(m_tables.TableXML(), QStringLiteral("item"));
    if (!item.isNull()) {
        result = true;
        setMappingText(item, QStringLiteral("category_link"), categoryMap);
        setMappingText(item, QStringLiteral("product_departmentid"), departmentMap);
    }
    // Set without comparing, so applying a navigation that has tables leads to a save even if it
    // is the one already in use.
    m_modified = true;
    return result;
}

void ProfileConfiguration::applyNavigationTable(const QDomElement& navigationTable)
{
    // A QDomDocument copy shares its tree with the source, so edits through this local variable
    // reach the definitions.
    QDomDocument definitions = m_tables.TableXML();
    const QString name = XMLAttribAsStringLiteral(navigationTable, QStringLiteral("NAME"), QStringLiteral("???"));
    // ENABLED="REMOVE" is an instruction to this method: the table of that name is taken out, or
    // nothing happens when there is none. With another value, or without the attribute, the table
    // is added or merged.
    const bool remove = XMLAttribAsString(navigationTable, QStringLiteral("ENABLED"), QString()) == u"REMOVE";
    QDomElement existing = getTableDefinition(definitions, name);
    if (!existing.isNull() && remove) {
        definitions.documentElement().removeChild(existing);
    } else if (!remove) {
        // Taken into the definitions' own document before it joins them.
        const QDomElement copy = definitions.importNode(navigationTable, true).toElement();
        // An existing table is brought to the navigation's state through RevertTableByNode;
        // appending would leave two tables of one name.
        if (existing.isNull())
            definitions.documentElement().appendChild(copy);
        else
            RevertTableByNode(existing, copy, qmRevertAll);
    }
}

void ProfileConfiguration::applyPropertyValues(const QList<TableProperty>& propertyValues)
{
    for (const TableProperty& entered : propertyValues) {
        // An empty entry means no change, so a stored value cannot be cleared this way.
        if (entered.value.isEmpty())
            continue;
        QDomElement property = entered.element;
        QDomElement target = property;
        // A lookup property keeps its value in a VALUE child beside the query.
        if (isLookupProperty(property)) {
            target = property.firstChildElement(QStringLiteral("VALUE"));
            // A VALUE child created here has no content while the entered value is not empty, so
            // the comparison below finds a difference and writes it.
            if (target.isNull())
                target =
                    property.appendChild(property.ownerDocument().createElement(QStringLiteral("VALUE"))).toElement();
        }
        // Rewriting equal values would raise m_modified and cause a save with nothing new in it.
        if (GetElementContent(target, QString()) != entered.value) {
            SetElementContent(target, entered.value);
            m_modified = true;
        }
    }
}

}  // namespace qmx
