/*
 * Checks how a column's type becomes a FieldKind, with no database open. One table feeds declared
 * type texts, as SQLite keeps them, to the kind and size lookups; the other builds QSqlField
 * objects by hand, as a MySQL or ODBC driver might describe a column, and asks for their kind.
 * Each table row becomes a test of its own through GoogleTest's value parameters, so covering
 * another type means adding a row and leaving the test bodies alone.
 */
#include "platform/db/field_kind.h"

#include "platform/qt_printers.h"

#include <QSqlField>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace qmx::db {
namespace {

// One declared type and what it must give. The two results are checked separately, since a size
// can come with different kinds: "tinyint(1)" is a Boolean of size 1, while plain "tinyint" is an
// Int16 of size -1.
struct DeclaredCase {
    const char* declared;
    // Empty when the text names no type, as for the column declared without one; an unfamiliar
    // word such as "point" still gives Text.
    std::optional<FieldKind> kind;
    // The first number in the parentheses, or -1 where there is none. "decimal(8,2)" gives 8, and
    // the scale is not part of it.
    int size;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeclaredCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const DeclaredCase& c, std::ostream* os)
{
    *os << '"' << c.declared << '"';
}

class DbDeclaredType : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DbDeclaredType, GivesTheKindAndSize)
{
    const DeclaredCase& c = GetParam();
    EXPECT_EQ(kindFromDeclaredType(QString::fromUtf8(c.declared)), c.kind) << c.declared;
    // The size is looked up from the same raw text, so it must cope with a space or a stray
    // bracket before the number: "numeric (17,2)" gives 17 and "nvarchar] (50" gives 50.
    EXPECT_EQ(sizeFromDeclaredType(QString::fromUtf8(c.declared)), c.size) << c.declared;
}

// Spelled as SQLite keeps them: "[nvarchar] (50)" comes back as "nvarchar] (50".
INSTANTIATE_TEST_SUITE_P(
    Sqlite, DbDeclaredType,
    ::testing::Values(DeclaredCase{"INTEGER", FieldKind::Int32, -1}, DeclaredCase{"int", FieldKind::Int32, -1},
                      DeclaredCase{"int] INTEGE", FieldKind::Int32, -1},  // "[int] INTEGER PRIMARY KEY"
                      DeclaredCase{"bigint", FieldKind::Int64, -1}, DeclaredCase{"unsigned big int", FieldKind::Int64, -1},
                      DeclaredCase{"smallint", FieldKind::Int16, -1}, DeclaredCase{"tinyint", FieldKind::Int16, -1},
                      DeclaredCase{"tinyint(1)", FieldKind::Boolean, 1}, DeclaredCase{"bit", FieldKind::Boolean, -1},
                      DeclaredCase{"BOOLEAN", FieldKind::Boolean, -1}, DeclaredCase{"REAL", FieldKind::Float, -1},
                      DeclaredCase{"DOUBLE(18,2)", FieldKind::Float, 18}, DeclaredCase{"double precision", FieldKind::Float, -1},
                      DeclaredCase{"MONEY", FieldKind::Currency, -1}, DeclaredCase{"decimal(8,2)", FieldKind::Bcd, 8},
                      DeclaredCase{"numeric (17,2)", FieldKind::Bcd, 17}, DeclaredCase{"DATE", FieldKind::Date, -1},
                      DeclaredCase{"DateTime", FieldKind::DateTime, -1}, DeclaredCase{"datetime", FieldKind::DateTime, -1},
                      DeclaredCase{"timestamp", FieldKind::DateTime, -1}, DeclaredCase{"TIME", FieldKind::Time, -1},
                      DeclaredCase{"varchar(250)", FieldKind::Text, 250}, DeclaredCase{"nvarchar] (50", FieldKind::Text, 50},
                      DeclaredCase{"TEXT", FieldKind::Text, -1}, DeclaredCase{"STRING", FieldKind::Text, -1},
                      DeclaredCase{"CLOB", FieldKind::Text, -1}, DeclaredCase{"point", FieldKind::Text, -1},
                      DeclaredCase{"BLOB", FieldKind::Blob, -1}, DeclaredCase{"", std::nullopt, -1}));

// One column as a driver describes it. The type id alone does not settle the kind: MySQL's 1 is
// Boolean at length 1 but Int16 at length 4, its 252 is Text or Blob by the meta type, and ODBC's
// 3 is Currency at 19,4 but Bcd at 18,2.
struct DriverCase {
    const char* name;
    Backend backend;
    // Has a meaning only together with the backend: 8 is a 64-bit integer in the MySQL rows and a
    // Float in the ODBC ones.
    int typeId;
    QMetaType::Type metaType;
    int length;
    int precision;
    FieldKind kind;
};

void PrintTo(const DriverCase& c, std::ostream* os)
{
    *os << c.name;
}

class DbDriverField : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DbDriverField, GivesTheKindOfTheNativeType)
{
    const DriverCase& c = GetParam();
    // The field's name plays no part in the expectation; the kind must follow from the backend and
    // the four values set here.
    QSqlField field(QStringLiteral("f"), QMetaType(c.metaType));
    field.setSqlType(c.typeId);
    field.setLength(c.length);
    field.setPrecision(c.precision);
    EXPECT_EQ(kindOfDriverField(c.backend, field), c.kind);
}

// The lambda at the end makes each row's name part of its test's name, so names must be unique and
// hold only letters, digits and underscores, or GoogleTest rejects the suite. The unsigned MySQL
// int expects Int64 because its values reach 4294967295, past the 2147483647 an Int32 holds.
INSTANTIATE_TEST_SUITE_P(
    Native, DbDriverField,
    ::testing::Values(DriverCase{"MySqlBoolean", Backend::MySQL, 1, QMetaType::Char, 1, 0, FieldKind::Boolean},
                      DriverCase{"MySqlTinyint", Backend::MySQL, 1, QMetaType::Char, 4, 0, FieldKind::Int16},
                      DriverCase{"MySqlUnsignedInt", Backend::MySQL, 3, QMetaType::UInt, 10, 0, FieldKind::Int64},
                      DriverCase{"MySqlInt", Backend::MySQL, 3, QMetaType::Int, 11, 0, FieldKind::Int32},
                      DriverCase{"MySqlBigint", Backend::MySQL, 8, QMetaType::LongLong, 20, 0, FieldKind::Int64},
                      DriverCase{"MySqlDecimal", Backend::MySQL, 246, QMetaType::Double, 10, 2, FieldKind::Bcd},
                      DriverCase{"MySqlDatetime", Backend::MySQL, 12, QMetaType::QDateTime, 19, 0, FieldKind::DateTime},
                      DriverCase{"MySqlDate", Backend::MySQL, 10, QMetaType::QDate, 10, 0, FieldKind::Date},
                      DriverCase{"MySqlText", Backend::MySQL, 252, QMetaType::QString, 65535, 0, FieldKind::Text},
                      DriverCase{"MySqlBlob", Backend::MySQL, 252, QMetaType::QByteArray, 65535, 0, FieldKind::Blob},
                      DriverCase{"OdbcBit", Backend::Odbc, -7, QMetaType::Bool, 1, 0, FieldKind::Boolean},
                      DriverCase{"OdbcSmallint", Backend::Odbc, 5, QMetaType::Int, 5, 0, FieldKind::Int16},
                      DriverCase{"OdbcBigint", Backend::Odbc, -5, QMetaType::LongLong, 19, 0, FieldKind::Int64},
                      DriverCase{"OdbcMoney", Backend::Odbc, 3, QMetaType::Double, 19, 4, FieldKind::Currency},
                      DriverCase{"OdbcDecimal", Backend::Odbc, 3, QMetaType::Double, 18, 2, FieldKind::Bcd},
                      DriverCase{"OdbcFloat", Backend::Odbc, 8, QMetaType::Double, 15, 0, FieldKind::Float},
                      DriverCase{"OdbcTimestamp", Backend::Odbc, 93, QMetaType::QDateTime, 23, 3, FieldKind::DateTime},
                      DriverCase{"OdbcRowVersion", Backend::Odbc, -2, QMetaType::QByteArray, 8, 0, FieldKind::Blob},
                      DriverCase{"OdbcNvarchar", Backend::Odbc, -9, QMetaType::QString, 50, 0, FieldKind::Text}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx::db
