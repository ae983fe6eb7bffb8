#pragma once

#include <QAbstractItemModel>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <functional>

namespace qmx {

// The tables of a table-definition document and their field mappings as a two-level tree:
// a row for every TABLE under TABLES whose TYPE (default TABLE) is TABLE or IMAGE and that is
// not HIDDEN, in document order, shown by its NAME ("Unknown" without one); below it a row for
// every MAPPING of its MAPPINGS that is not HIDDEN, shown by its TARGET. Qt::ToolTipRole gives
// a mapping's source. The model reads the document it is given; changes to it are announced
// through the methods below.
//
// Each row's image index (ImageIndexRole, with a matching icon) tells whether it runs against
// the POS database: a table 2 when enabled and its one-row query runs, 3 when disabled (not
// tested), 7 when the query fails; a mapping 8 when its own query fails, else 4. Mappings are
// tested only under a table showing 7. Rows showing 7 or 8 are drawn in red. A table is
// tested when its images are first asked for, so only tables a view shows run queries.
class TableMappingModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The one-row queries behind the images; each true when its query runs.
    struct Tests {
        std::function<bool(const QDomElement& table)> table;
        std::function<bool(const QDomElement& mapping)> mapping;
    };
    enum Image { TableRuns = 2, TableDisabled = 3, MappingRuns = 4, TableFails = 7, MappingFails = 8 };
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    TableMappingModel(QDomDocument document, Tests tests, QObject* parent = nullptr);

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
    // The mapping's source changed: the table and its mappings are tested again.
    void mappingChanged(const QModelIndex& mapping);
    // Rebuilds every row from the document (after a table was replaced); each is tested again.
    // Shows the table's image without testing it (its definition was just edited).
    void setImageIndex(const QModelIndex& table, Image image);
    void refresh();

private:
    struct MappingRow {
        QDomElement mapping;
        Image image = MappingRuns;
    };
    struct TableRow {
        QDomElement table;
        QList<MappingRow> mappings;
        bool tested = false;
        Image image = TableRuns;
    };
    // Sets the row's images from its tests.
    void test(TableRow& row) const;
    // The table, and its mappings when it fails, are tested again when next shown.
    void retest(const QModelIndex& table);
    static constexpr quintptr kTableRow = 0;  // internal id of table rows; mapping rows carry table row + 1

    QDomDocument m_document;
    Tests m_tests;
    // Mutable: the images are worked out when first read.
    mutable QList<TableRow> m_rows;
};

}  // namespace qmx
