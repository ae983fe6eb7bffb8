#include "bench_schema.h"

#include <QStringList>

namespace qmx::bench {
namespace {

const QDate kFirstDay(2020, 1, 1);

QString textOfLength(int id, int length)
{
    const QString word = QStringLiteral("text %1 ").arg(id);
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += word;
    text.truncate(length);
    return text;
}

}  // namespace

void BenchSchema::add(const QString& pos, const QString& posType, const QString& storeType,
                      std::function<QVariant(int id)> value, QString store)
{
    m_columns.push_back({pos, posType, store.isEmpty() ? pos.toLower() : store, storeType, std::move(value)});
}

std::optional<BenchSchema> BenchSchema::named(const QString& name, bool textKey)
{
    BenchSchema schema(textKey);
    const auto quantity = [](int id) { return QVariant(id % 1000); };
    if (name == QLatin1String("item")) {
        schema.add(QStringLiteral("Name"), QStringLiteral("varchar(100)"), QStringLiteral("VARCHAR(100)"),
                   [](int id) { return QStringLiteral("Item %1").arg(id); });
        schema.add(QStringLiteral("Description"), QStringLiteral("varchar(255)"), QStringLiteral("VARCHAR(255)"),
                   [](int id) { return QStringLiteral("Description of item number %1").arg(id); });
        schema.add(QStringLiteral("SKU"), QStringLiteral("varchar(30)"), QStringLiteral("VARCHAR(30)"),
                   [](int id) { return QStringLiteral("SKU-%1").arg(id, 8, 10, QLatin1Char('0')); });
        schema.add(QStringLiteral("Barcode"), QStringLiteral("varchar(30)"), QStringLiteral("VARCHAR(30)"),
                   [](int id) { return QStringLiteral("40%1").arg(id, 11, 10, QLatin1Char('0')); });
        schema.add(QStringLiteral("Vendor"), QStringLiteral("varchar(60)"), QStringLiteral("VARCHAR(60)"),
                   [](int id) { return QStringLiteral("Vendor %1").arg(id % 50); });
        schema.add(QStringLiteral("DeptID"), QStringLiteral("integer"), QStringLiteral("INT"),
                   [](int id) { return id % 20; }, QStringLiteral("dept_id"));
        schema.add(QStringLiteral("CategoryID"), QStringLiteral("integer"), QStringLiteral("INT"),
                   [](int id) { return id % 200; }, QStringLiteral("category_id"));
        schema.add(QStringLiteral("Quantity"), QStringLiteral("integer"), QStringLiteral("INT"), quantity);
        schema.add(QStringLiteral("ReorderLevel"), QStringLiteral("integer"), QStringLiteral("INT"),
                   [](int) { return 5; }, QStringLiteral("reorder_level"));
        schema.add(QStringLiteral("Price"), QStringLiteral("decimal(10,2)"), QStringLiteral("DECIMAL(10,2)"),
                   [](int id) { return (id % 10000) / 100.0 + 0.99; });
        schema.add(QStringLiteral("DateCreated"), QStringLiteral("datetime"), QStringLiteral("DATE"),
                   [](int id) { return QDateTime(kFirstDay.addDays(id % 1500), QTime(9, 30)); },
                   QStringLiteral("created"));
        schema.add(QStringLiteral("Note"), QStringLiteral("text"), QStringLiteral("TEXT"), [](int id) {
            return id % 3 == 0 ? QVariant() : QVariant(QStringLiteral("note %1").arg(id));
        });
        return schema;
    }
    if (name == QLatin1String("wide40")) {
        // Thirty-nine columns beside the key, of the kinds a shop's item table mixes.
        schema.add(QStringLiteral("Quantity"), QStringLiteral("integer"), QStringLiteral("INT"), quantity);
        for (int n = 1; n <= 8; ++n)
            schema.add(QStringLiteral("Amount%1").arg(n), QStringLiteral("decimal(12,2)"),
                       QStringLiteral("DECIMAL(12,2)"), [n](int id) {
                           return id % 7 == n ? QVariant() : QVariant(((id * (n + 6)) % 1000000) / 100.0);
                       });
        for (int n = 1; n <= 6; ++n)
            schema.add(QStringLiteral("Ratio%1").arg(n), QStringLiteral("double"), QStringLiteral("DOUBLE"),
                       [n](int id) { return id / (n + 0.5) + 1.0 / 3.0; });
        for (int n = 1; n <= 6; ++n)
            schema.add(QStringLiteral("Day%1").arg(n), QStringLiteral("datetime"), QStringLiteral("DATETIME"),
                       [n](int id) {
                           return QDateTime(kFirstDay.addDays((id + n * 37) % 3000), QTime(n, id % 60, (id * n) % 60));
                       });
        for (int n = 1; n <= 7; ++n)
            schema.add(QStringLiteral("Count%1").arg(n), QStringLiteral("integer"), QStringLiteral("INT"),
                       [n](int id) { return id % (100 + n * 13); });
        for (int n = 1; n <= 11; ++n)
            schema.add(QStringLiteral("Label%1").arg(n), QStringLiteral("varchar(60)"), QStringLiteral("VARCHAR(60)"),
                       [n](int id) { return QStringLiteral("label %1 of item %2").arg(n).arg(id); });
        return schema;
    }
    if (name == QLatin1String("longtext")) {
        schema.add(QStringLiteral("Name"), QStringLiteral("varchar(100)"), QStringLiteral("VARCHAR(100)"),
                   [](int id) { return QStringLiteral("Item %1").arg(id); });
        schema.add(QStringLiteral("Quantity"), QStringLiteral("integer"), QStringLiteral("INT"), quantity);
        schema.add(QStringLiteral("Body"), QStringLiteral("text"), QStringLiteral("TEXT"),
                   [](int id) { return textOfLength(id, 2048); });
        return schema;
    }
    return std::nullopt;
}

QString BenchSchema::createTable(const QString& name, bool store) const
{
    QString columns;
    for (const Column& column : m_columns)
        columns += store ? QStringLiteral(", ") + column.store + QLatin1Char(' ') + column.storeType
                         : QStringLiteral(", ") + column.pos + QLatin1Char(' ') + column.posType;
    const QString key = m_textKey ? QStringLiteral("varchar(20)") : QStringLiteral("integer");
    return QStringLiteral("CREATE TABLE %1 (%2 %3 PRIMARY KEY%4)")
        .arg(name, store ? QStringLiteral("id") : QStringLiteral("ID"), key, columns);
}

QString BenchSchema::posTable() const
{
    return createTable(QStringLiteral("Item"), false);
}

QString BenchSchema::storeTable() const
{
    return createTable(QStringLiteral("item"), true) + QStringLiteral(" DEFAULT CHARSET=utf8mb4");
}

QString BenchSchema::tableDefinition() const
{
    QString text = QStringLiteral(
        "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
        "<REMOTETABLE>item</REMOTETABLE></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING>");
    for (const Column& column : m_columns)
        text += QStringLiteral("<MAPPING TARGET=\"%1\">Item.%2</MAPPING>").arg(column.store, column.pos);
    return text + QStringLiteral("</MAPPINGS></TABLE>");
}

QString BenchSchema::insertStatement() const
{
    QStringList names{QStringLiteral("ID")};
    QStringList places{QStringLiteral("?")};
    for (const Column& column : m_columns) {
        names.append(column.pos);
        places.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO Item (%1) VALUES (%2)")
        .arg(names.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
}

QVariantList BenchSchema::row(int id) const
{
    QVariantList values{m_textKey ? QVariant(QStringLiteral("K%1").arg(id, 8, 10, QLatin1Char('0'))) : QVariant(id)};
    for (const Column& column : m_columns)
        values.append(column.value(id));
    return values;
}

}  // namespace qmx::bench
