/*
 * Presents the table definitions as a two-level tree, shown tables with their shown mappings, and
 * marks those whose queries fail. refresh() builds the rows from the document without testing
 * anything; data() tests a table when a role that needs its image is first asked for, and keeps
 * the result in the row. retest() drops that result and tells the views, whose next request runs
 * the test again. Rows hold DOM elements that share their nodes with the document, so names and
 * expressions are read live, while added or removed elements need the matching method or
 * refresh().
 */
#include "ui/table_mapping_model.h"

#include "common/xml_helpers.h"

#include <QApplication>
#include <QBrush>
#include <QIcon>
#include <QStyle>

namespace qmx {
namespace {

const QString kTable = QStringLiteral("TABLE");
const QString kMapping = QStringLiteral("MAPPING");
const QString kMappings = QStringLiteral("MAPPINGS");

bool hidden(const QDomElement& element)
{
    return XMLAttribAsBool(element, QStringLiteral("HIDDEN"), false);
}

// A table without TYPE counts as TABLE; other types than TABLE and IMAGE stay out of the tree, as
// do hidden tables.
bool shownTable(const QDomElement& table)
{
    const QString type = XMLAttribAsString(table, QStringLiteral("TYPE"), QStringLiteral("TABLE"));
    return (type == QStringLiteral("TABLE") || type == QStringLiteral("IMAGE")) && !hidden(table);
}

QIcon imageIcon(TableMappingModel::Image image)
{
    QStyle* style = QApplication::style();
    switch (image) {
    case TableMappingModel::TableRuns:
        return style->standardIcon(QStyle::SP_DirIcon);
    case TableMappingModel::TableDisabled:
        // The greyed picture is made into an icon of its own, so the row looks disabled while its
        // item remains enabled and selectable.
        return QIcon(style->standardIcon(QStyle::SP_DirIcon).pixmap(16, QIcon::Disabled));
    case TableMappingModel::MappingRuns:
        return style->standardIcon(QStyle::SP_FileIcon);
    case TableMappingModel::TableFails:
    case TableMappingModel::MappingFails:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    return {};
}

}  // namespace

TableMappingModel::TableMappingModel(QDomDocument document, Tests tests, QObject* parent)
    : QAbstractItemModel(parent), m_document(std::move(document)), m_tests(std::move(tests))
{
    refresh();
}

// Works out the images of a table and its mappings together. A disabled table runs no query: with
// three mappings it gets TableDisabled and all three get MappingRuns. Only when the table's own
// test fails is each mapping tested singly.
void TableMappingModel::test(TableRow& row) const
{
    // Set before the tests run, so a data() call that arrives during one does not start them
    // again.
    row.tested = true;
    if (!XMLAttribAsBool(row.table, QStringLiteral("ENABLED"), true))
        row.image = TableDisabled;
    else
        row.image = m_tests.table(row.table) ? TableRuns : TableFails;
    // A table that runs has mappings that run; only a failing one is searched for the culprits.
    for (MappingRow& mapping : row.mappings)
        mapping.image = row.image != TableFails || m_tests.mapping(mapping.mapping) ? MappingRuns : MappingFails;
}

// Runs no test itself: it marks the row untested and reports the image roles as changed, and
// data() tests when next asked. The mappings are reported too, because their images come from the
// same test as the table's.
void TableMappingModel::retest(const QModelIndex& table)
{
    if (!isTable(table))
        return;
    TableRow& row = m_rows[table.row()];
    row.tested = false;
    const QList<int> roles{ImageIndexRole, Qt::DecorationRole, Qt::ForegroundRole};
    Q_EMIT dataChanged(table, table, roles);
    if (!row.mappings.isEmpty())
        Q_EMIT dataChanged(index(0, 0, table), index(int(row.mappings.size()) - 1, 0, table), roles);
}

void TableMappingModel::refresh()
{
    // The reset makes every index handed out before invalid; callers have to find their rows
    // again, for example with findTable.
    beginResetModel();
    m_rows.clear();
    const QDomElement root = m_document.documentElement();
    // A document with another root element leaves the model empty.
    if (root.tagName() == QStringLiteral("TABLES")) {
        for (QDomElement table = root.firstChildElement(kTable); !table.isNull(); table = table.nextSiblingElement(kTable)) {
            if (!shownTable(table))
                continue;
            TableRow row{table, {}};
            for (QDomElement mapping = table.firstChildElement(kMappings).firstChildElement(kMapping); !mapping.isNull();
                 mapping = mapping.nextSiblingElement(kMapping)) {
                // Hidden mappings get no row, so a row number is not a position in the document:
                // of three mappings with the second hidden, the third has row 1.
                if (!hidden(mapping))
                    row.mappings.append({mapping});
            }
            m_rows.append(row);
        }
    }
    endResetModel();
}

QModelIndex TableMappingModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, 0, kTableRow) : QModelIndex();
    if (!isTable(parent) || row >= m_rows[parent.row()].mappings.size())
        return {};
    // A mapping's index carries its table's row plus one as internal id, while a table's carries
    // kTableRow. A mapping under table row 2 has id 3, from which parent() gets row 2 back.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex TableMappingModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kTableRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTableRow);
}

int TableMappingModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    return isTable(parent) ? int(m_rows[parent.row()].mappings.size()) : 0;
}

int TableMappingModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QDomElement TableMappingModel::element(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    if (isTable(index))
        return m_rows[index.row()].table;
    return m_rows[index.parent().row()].mappings[index.row()].mapping;
}

QVariant TableMappingModel::data(const QModelIndex& index, int role) const
{
    // An invalid index gives a null element, so this check also protects the row lookups below.
    const QDomElement element = this->element(index);
    if (element.isNull())
        return {};
    if (role == Qt::DisplayRole) {
        return isTable(index) ? XMLAttribAsStringLiteral(element, QStringLiteral("NAME"), QStringLiteral("Unknown"))
                              : XMLAttribAsStringLiteral(element, QStringLiteral("TARGET"), {});
    }
    if (role == Qt::ToolTipRole && isMapping(index))
        return element.text();
    // Names and a mapping's tooltip were answered above without a test. From here on an untested
    // row is tested first, which may query the database and sets the images of the whole table.
    TableRow& row = m_rows[tableOf(index).row()];
    if (!row.tested)
        test(row);
    const Image image = isTable(index) ? row.image : row.mappings[index.row()].image;
    switch (role) {
    case ImageIndexRole:
        return int(image);
    case Qt::DecorationRole:
        return imageIcon(image);
    case Qt::ForegroundRole:
        return image == TableFails || image == MappingFails ? QVariant(QBrush(Qt::red)) : QVariant();
    default:
        return {};
    }
}

// Lets a caller that already knows the outcome set the table's image. Marking the row tested keeps
// data() from replacing it; the images of the mappings are left as they are.
void TableMappingModel::setImageIndex(const QModelIndex& table, Image image)
{
    if (!isTable(table))
        return;
    TableRow& row = m_rows[table.row()];
    row.image = image;
    row.tested = true;
    Q_EMIT dataChanged(table, table, {ImageIndexRole, Qt::DecorationRole, Qt::ForegroundRole});
}

QModelIndex TableMappingModel::tableOf(const QModelIndex& index) const
{
    return isMapping(index) ? index.parent() : index;
}

// Compares names without regard to case and gives the first match, or an invalid index when there
// is none.
QModelIndex TableMappingModel::findTable(const QString& name) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (XMLAttribAsStringLiteral(m_rows[row].table, QStringLiteral("NAME"), {}).compare(name, Qt::CaseInsensitive) == 0)
            return index(row, 0);
    }
    return {};
}

QModelIndex TableMappingModel::findMapping(const QModelIndex& table, const QString& target) const
{
    if (!isTable(table))
        return {};
    const QList<MappingRow>& mappings = m_rows[table.row()].mappings;
    for (int row = 0; row < mappings.size(); ++row) {
        if (XMLAttribAsStringLiteral(mappings[row].mapping, QStringLiteral("TARGET"), {}).compare(target, Qt::CaseInsensitive) == 0)
            return index(row, 0, table);
    }
    return {};
}

// Adds only the row and leaves the document alone, unlike removeMapping, which also takes the
// element out. The index must be a table's, as it is not checked here, and the table is not
// retested.
QModelIndex TableMappingModel::mappingAppended(const QModelIndex& table, const QDomElement& mapping)
{
    QList<MappingRow>& mappings = m_rows[table.row()].mappings;
    const int row = int(mappings.size());
    beginInsertRows(table, row, row);
    // An added source has just run.
    mappings.append({mapping, MappingRuns});
    endInsertRows();
    return index(row, 0, table);
}

void TableMappingModel::removeMapping(const QModelIndex& mapping)
{
    // Table, row and element are fetched before the removal, since the index passed in no longer
    // stands for this mapping afterwards.
    const QModelIndex table = mapping.parent();
    const int row = mapping.row();
    QDomElement element = this->element(mapping);
    beginRemoveRows(table, row, row);
    element.parentNode().removeChild(element);
    m_rows[table.row()].mappings.removeAt(row);
    endRemoveRows();
    // The removed mapping may have been the one that made the table fail, so the table and its
    // remaining mappings need new images.
    retest(table);
}

// To be called after the mapping's text was edited: the tooltip shows that text, and the new
// expression can change whether the whole table runs.
void TableMappingModel::mappingChanged(const QModelIndex& mapping)
{
    Q_EMIT dataChanged(mapping, mapping, {Qt::ToolTipRole});
    retest(mapping.parent());
}

}  // namespace qmx
