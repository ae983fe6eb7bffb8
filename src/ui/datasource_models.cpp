/*
 * Two Qt models present the table definitions to views: a list of tables and a grid of one table's
 * mappings. Their rows hold QDomElement handles into the document, so names and sources are read
 * live from it. The outcome of the configuration test is cached in the row, because running it on
 * each repaint would be costly. Whoever edits an element must therefore call retest or
 * mappingChanged to renew the icon.
 */
#include "ui/datasource_models.h"

#include "common/xml_helpers.h"
#include "sync/configuration_tests.h"
#include "ui/field_definitions.h"

#include <QApplication>
#include <QBrush>
#include <QIcon>
#include <QStyle>

namespace qmx {
namespace {

// An element without the attribute counts as visible.
bool hidden(const QDomElement& element)
{
    return XMLAttribAsBool(element, QStringLiteral("HIDDEN"), false);
}

QIcon styleIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

}  // namespace

// Picks the rows once, from the TABLE elements directly under the root; hiding a table later does
// not remove its row. The filter comes before the test, so tables left out are not tested.
DatasourceTableModel::DatasourceTableModel(QDomDocument document, ConfigurationTests& tests, QObject* parent)
    : QAbstractListModel(parent), m_tests(tests)
{
    const QString tag = QStringLiteral("TABLE");
    for (QDomElement table = document.documentElement().firstChildElement(tag); !table.isNull();
         table = table.nextSiblingElement(tag)) {
        if (!hidden(table) && XMLAttribAsString(table, QStringLiteral("TYPE"), {}) != QStringLiteral("STATICIMAGE"))
            m_rows.append({table, testedIcon(table)});
    }
}

int DatasourceTableModel::testedIcon(const QDomElement& table) const
{
    return m_tests.testTableConfiguration(table) ? kRuns : kFails;
}

// A flat list: only the invisible root has rows, and a valid parent has none.
int DatasourceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DatasourceTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return XMLAttribAsStringLiteral(row.table, QStringLiteral("NAME"), {});
    case Qt::DecorationRole:
        return styleIcon(row.icon == kRuns ? QStyle::SP_DirIcon : QStyle::SP_MessageBoxCritical);
    case Qt::ForegroundRole:
        // An invalid QVariant leaves the text in the view's own colour.
        return row.icon > 4 ? QVariant(QBrush(Qt::red)) : QVariant();
    case kIconIndexRole:
        return row.icon;
    default:
        return {};
    }
}

// An invalid or outdated index yields a null element, which callers detect with isNull().
QDomElement DatasourceTableModel::element(const QModelIndex& index) const
{
    return index.isValid() && index.row() < m_rows.size() ? m_rows[index.row()].table : QDomElement();
}

QModelIndex DatasourceTableModel::indexOf(const QDomElement& table) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // QDomElement compares by node, not by content, so two tables with the same NAME are still
        // told apart. The element must come from the document the rows were built from.
        if (m_rows[row].table == table)
            return index(row);
    }
    return {};
}

void DatasourceTableModel::retest(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return;
    Row& row = m_rows[index.row()];
    // Runs the test again on the element as it now stands; the signal then makes attached views
    // fetch the icon anew.
    row.icon = testedIcon(row.table);
    Q_EMIT dataChanged(index, index);
}

DatasourceMappingModel::DatasourceMappingModel(const FieldDefinitions& fieldDefinitions, ConfigurationTests& tests,
                                               QObject* parent)
    : QAbstractTableModel(parent), m_fieldDefinitions(fieldDefinitions), m_tests(tests)
{
}

// Tests each visible mapping while the model is being reset, so the call takes as long as those
// tests do. A null table leaves the grid empty, since the child lookups on it yield null elements.
void DatasourceMappingModel::setTable(const QDomElement& table)
{
    beginResetModel();
    // Set before the rows are built, because makeRow looks up field definitions under this table's
    // NAME.
    m_table = table;
    m_rows.clear();
    const QString tag = QStringLiteral("MAPPING");
    for (QDomElement mapping = table.firstChildElement(QStringLiteral("MAPPINGS")).firstChildElement(tag);
         !mapping.isNull(); mapping = mapping.nextSiblingElement(tag)) {
        if (!hidden(mapping))
            m_rows.append(makeRow(mapping));
    }
    endResetModel();
}

// Caches the definition and the test outcome beside the mapping, so data() needs neither a lookup
// nor a test.
DatasourceMappingModel::Row DatasourceMappingModel::makeRow(const QDomElement& mapping) const
{
    return {mapping, fieldDefinition(mapping), m_tests.TestFieldMapping(mapping) ? kRuns : kFails};
}

// The table's NAME and the mapping's TARGET together identify the field. The result may be null,
// which the Field Type column shows as "Unknown".
QDomElement DatasourceMappingModel::fieldDefinition(const QDomElement& mapping) const
{
    return m_fieldDefinitions.getFieldDefinition(XMLAttribAsStringLiteral(m_table, QStringLiteral("NAME"), {}),
                                                 XMLAttribAsStringLiteral(mapping, QStringLiteral("TARGET"), {}));
}

int DatasourceMappingModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DatasourceMappingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DatasourceMappingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    // Answered before the column is looked at, so a caller gets the icon index from whichever cell
    // of the row it holds.
    if (role == kIconIndexRole)
        return row.icon;
    if (role == Qt::DecorationRole && index.column() == RemoteField)
        return styleIcon(row.icon == kRuns ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxWarning);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case RemoteField:
        return XMLAttribAsStringLiteral(row.mapping, QStringLiteral("TARGET"), {});
    case LocalField:
        // Read from the element at each call, so an edited source is current here even before
        // mappingChanged renews the icon.
        return trimBlanks(row.mapping.text());
    case FieldType:
        return row.definition.isNull() ? QStringLiteral("Unknown")
                                       : XMLAttribAsStringLiteral(row.definition, QStringLiteral("TYPE"), {});
    case Description:
        return XMLAttribAsStringLiteral(row.definition, QStringLiteral("DESCRIPTION"), {});
    default:
        return {};
    }
}

QVariant DatasourceMappingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RemoteField:
        return QStringLiteral("Remote Field");
    case LocalField:
        return QStringLiteral("Local Field");
    case FieldType:
        return QStringLiteral("Field Type");
    case Description:
        return QStringLiteral("Description");
    default:
        return {};
    }
}

QDomElement DatasourceMappingModel::element(const QModelIndex& index) const
{
    return index.isValid() && index.row() < m_rows.size() ? m_rows[index.row()].mapping : QDomElement();
}

void DatasourceMappingModel::mappingChanged(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return;
    // The element stays the same; its definition is looked up and its source tested again.
    m_rows[index.row()] = makeRow(m_rows[index.row()].mapping);
    // The whole row is announced, since the icon sits in the Remote Field column and the edited
    // source in another. The parameter hides the member function index(), hence this->.
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
}

}  // namespace qmx
