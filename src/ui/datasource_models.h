#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QDomDocument>
#include <QDomElement>
#include <QList>

namespace qmx {

class ConfigurationTests;
class FieldDefinitions;

// The image index of a row (int), under which the designer's icons mean what they mean.
inline constexpr int kIconIndexRole = Qt::UserRole + 1;

// The tables the designer offers: every TABLE of the document that is not HIDDEN and whose
// TYPE is not STATICIMAGE, in document order, shown by NAME as stored. Icon 0 when the table's
// one-row test query runs, 5 (drawn in red) when it fails.
class DatasourceTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRuns = 0;
    static constexpr int kFails = 5;

    DatasourceTableModel(QDomDocument document, ConfigurationTests& tests, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QDomElement element(const QModelIndex& index) const;
    // The row of the TABLE element; invalid when it is not listed.
    QModelIndex indexOf(const QDomElement& table) const;
    // Tests the table again (after its definition or one of its mappings changed).
    void retest(const QModelIndex& index);

private:
    struct Row {
        QDomElement table;
        int icon;
    };
    int testedIcon(const QDomElement& table) const;

    ConfigurationTests& m_tests;
    QList<Row> m_rows;
};

// The field mappings of one table: a row for every MAPPING that is not HIDDEN, with the columns
// "Remote Field" (TARGET as stored), "Local Field" (the trimmed source), "Field Type" and
// "Description" (from the remote field catalogue, "Unknown" and empty without an entry). Icon 0
// when the mapping's one-row test query runs, 1 when it fails.
class DatasourceMappingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kRuns = 0;
    static constexpr int kFails = 1;
    enum Column { RemoteField, LocalField, FieldType, Description, ColumnCount };

    DatasourceMappingModel(const FieldDefinitions& fieldDefinitions, ConfigurationTests& tests,
                           QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows the mappings of the table (each tested once).
    void setTable(const QDomElement& table);
    const QDomElement& table() const { return m_table; }
    QDomElement element(const QModelIndex& index) const;
    // The catalogue's FIELD of the mapping of the shown table; null when there is none.
    QDomElement fieldDefinition(const QDomElement& mapping) const;
    // Shows the mapping's row again, tested anew.
    void mappingChanged(const QModelIndex& index);

private:
    struct Row {
        QDomElement mapping;
        QDomElement definition;
        int icon;
    };
    Row makeRow(const QDomElement& mapping) const;

    const FieldDefinitions& m_fieldDefinitions;
    ConfigurationTests& m_tests;
    QDomElement m_table;
    QList<Row> m_rows;
};

}  // namespace qmx
