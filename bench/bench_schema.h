#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

namespace qmx::bench {

// The shape of the bench's POS table and of the store table it maps to: the Item-like table of
// twelve columns, forty columns of mixed kinds, or a table with a 2 KB text a row. Each has a
// Quantity column, which the 1% change edits.
class BenchSchema {
public:
    // "item", "wide40" or "longtext"; nothing for another name.
    static std::optional<BenchSchema> named(const QString& name, bool textKey);

    QString posTable() const;
    QString storeTable() const;
    QString tableDefinition() const;
    QString insertStatement() const;
    QVariantList row(int id) const;

private:
    struct Column {
        QString pos;
        QString posType;
        QString store;
        QString storeType;
        std::function<QVariant(int id)> value;
    };

    // The POS table's or the store table's columns (the store's in its own names and types).
    QString createTable(const QString& name, bool store) const;
    explicit BenchSchema(bool textKey) : m_textKey(textKey) {}
    void add(const QString& pos, const QString& posType, const QString& storeType,
             std::function<QVariant(int id)> value, QString store = {});

    bool m_textKey;
    std::vector<Column> m_columns;
};

}  // namespace qmx::bench
