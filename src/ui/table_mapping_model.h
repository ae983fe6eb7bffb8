#pragma once

#include <QAbstractItemModel>
#include <QDomDocument>
#include <QDomElement>
#include <QList>

namespace qmx {

// The tables of a table-definition document and their field mappings as a two-level tree:
// a row for every TABLE under TABLES whose TYPE (default TABLE) is TABLE or IMAGE and that is
// not HIDDEN, in document order, shown by its NAME ("Unknown" without one); below it a row for
// every MAPPING of its MAPPINGS that is not HIDDEN, shown by its TARGET. Qt::ToolTipRole gives
// a mapping's source. The model reads the document it is given; changes to it are announced
// through the methods below.
class TableMappingModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The number of a row's icon in the tree's image list (-1 for none).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    explicit TableMappingModel(QDomDocument document, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    bool isTable(const QModelIndex& index) const { return index.isValid() && !index.parent().isValid(); }
    bool isMapping(const QModelIndex& index) const { return index.isValid() && index.parent().isValid(); }
    // The TABLE or MAPPING element of the row; null for an invalid index.
    QDomElement element(const QModelIndex& index) const;
    // The table row of a table or mapping row.
    QModelIndex tableOf(const QModelIndex& index) const;
    // Rows by name, compared without regard to case; invalid when there is none.
    QModelIndex findTable(const QString& name) const;
    QModelIndex findMapping(const QModelIndex& table, const QString& target) const;

    // The mapping was appended to the table's MAPPINGS; its new row.
    QModelIndex mappingAppended(const QModelIndex& table, const QDomElement& mapping);
    // Removes the mapping from its MAPPINGS and its row.
    void removeMapping(const QModelIndex& mapping);
    // The mapping's source changed.
    void mappingChanged(const QModelIndex& mapping);
    // Sets the table row's icon number (ImageIndexRole).
    void setImageIndex(const QModelIndex& table, int imageIndex);
    // Rebuilds every row from the document (after a table was replaced).
    void refresh();

private:
    struct TableRow {
        QDomElement table;
        QList<QDomElement> mappings;
        int imageIndex = -1;
    };
    static constexpr quintptr kTableRow = 0;  // internal id of table rows; mapping rows carry table row + 1

    QDomDocument m_document;
    QList<TableRow> m_rows;
};

}  // namespace qmx
