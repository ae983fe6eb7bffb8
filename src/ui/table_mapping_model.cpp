#include "ui/table_mapping_model.h"

#include "common/xml_helpers.h"

namespace qmx {
namespace {

const QString kTable = QStringLiteral("TABLE");
const QString kMapping = QStringLiteral("MAPPING");
const QString kMappings = QStringLiteral("MAPPINGS");

bool hidden(const QDomElement& element)
{
    return XMLAttribAsBool(element, QStringLiteral("HIDDEN"), false);
}

bool shownTable(const QDomElement& table)
{
    const QString type = XMLAttribAsString(table, QStringLiteral("TYPE"), QStringLiteral("TABLE"));
    return (type == QStringLiteral("TABLE") || type == QStringLiteral("IMAGE")) && !hidden(table);
}

}  // namespace

TableMappingModel::TableMappingModel(QDomDocument document, QObject* parent)
    : QAbstractItemModel(parent), m_document(std::move(document))
{
    refresh();
}

void TableMappingModel::refresh()
{
    beginResetModel();
    m_rows.clear();
    const QDomElement root = m_document.documentElement();
    if (root.tagName() == QStringLiteral("TABLES")) {
        for (QDomElement table = root.firstChildElement(kTable); !table.isNull(); table = table.nextSiblingElement(kTable)) {
            if (!shownTable(table))
                continue;
            TableRow row{table, {}};
            for (QDomElement mapping = table.firstChildElement(kMappings).firstChildElement(kMapping); !mapping.isNull();
                 mapping = mapping.nextSiblingElement(kMapping)) {
                if (!hidden(mapping))
                    row.mappings.append(mapping);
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
    return m_rows[index.parent().row()].mappings[index.row()];
}

QVariant TableMappingModel::data(const QModelIndex& index, int role) const
{
    const QDomElement element = this->element(index);
    if (element.isNull())
        return {};
    if (role == Qt::DisplayRole) {
        return isTable(index) ? XMLAttribAsStringLiteral(element, QStringLiteral("NAME"), QStringLiteral("Unknown"))
                              : XMLAttribAsStringLiteral(element, QStringLiteral("TARGET"), {});
    }
    if (role == Qt::ToolTipRole && isMapping(index))
        return element.text();
    if (role == ImageIndexRole && isTable(index))
        return m_rows[index.row()].imageIndex;
    return {};
}

void TableMappingModel::setImageIndex(const QModelIndex& table, int imageIndex)
{
    if (!isTable(table))
        return;
    m_rows[table.row()].imageIndex = imageIndex;
    Q_EMIT dataChanged(table, table, {ImageIndexRole});
}

QModelIndex TableMappingModel::tableOf(const QModelIndex& index) const
{
    return isMapping(index) ? index.parent() : index;
}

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
    const QList<QDomElement>& mappings = m_rows[table.row()].mappings;
    for (int row = 0; row < mappings.size(); ++row) {
        if (XMLAttribAsStringLiteral(mappings[row], QStringLiteral("TARGET"), {}).compare(target, Qt::CaseInsensitive) == 0)
            return index(row, 0, table);
    }
    return {};
}

QModelIndex TableMappingModel::mappingAppended(const QModelIndex& table, const QDomElement& mapping)
{
    QList<QDomElement>& mappings = m_rows[table.row()].mappings;
    const int row = int(mappings.size());
    beginInsertRows(table, row, row);
    mappings.append(mapping);
    endInsertRows();
    return index(row, 0, table);
}

void TableMappingModel::removeMapping(const QModelIndex& mapping)
{
    const QModelIndex table = mapping.parent();
    const int row = mapping.row();
    QDomElement element = this->element(mapping);
    beginRemoveRows(table, row, row);
    element.parentNode().removeChild(element);
    m_rows[table.row()].mappings.removeAt(row);
    endRemoveRows();
}

void TableMappingModel::mappingChanged(const QModelIndex& mapping)
{
    Q_EMIT dataChanged(mapping, mapping, {Qt::ToolTipRole});
}

}  // namespace qmx
