/*
 * Checks how a Field turns its stored QVariant into the type a caller asks for. The kind and the
 * stored type are chosen independently, so text can sit in a date or number field, as SQLite may
 * store it. The tests go from nulls through conversions from text and to text, and end with values
 * that do not convert, where the typed readers raise EDatabaseError and readValue() gives an empty
 * optional instead.
 */
#include "platform/db/field.h"

#include "platform/db/database_error.h"
#include "platform/qt_printers.h"

#include <gtest/gtest.h>
#include <optional>

namespace qmx::db {
namespace {

// Builds a field without a dataset. The name is fixed because the error test expects "Price" in
// the message.
Field field(FieldKind kind, const QVariant& stored)
{
    return Field(FieldInfo{QStringLiteral("Price"), kind, -1}, stored);
}

TEST(DbField, ANullReadsAsTheEmptyValueOfEveryType)
{
    for (FieldKind kind : {FieldKind::Int32, FieldKind::Boolean, FieldKind::Float, FieldKind::DateTime, FieldKind::Text,
                           FieldKind::Blob}) {
        // A null variant that still carries the type QString, whatever the field's kind, so the
        // null has to be noticed before any conversion of the stored type is tried.
        const Field f = field(kind, QVariant(QMetaType::fromType<QString>()));
        EXPECT_TRUE(f.isNull());
        EXPECT_EQ(f.asString(), QString());
        EXPECT_EQ(f.asInt64(), 0);
        EXPECT_FALSE(f.asBool());
        EXPECT_EQ(f.asDouble(), 0.0);
        EXPECT_FALSE(f.asDateTime().isValid());
        EXPECT_TRUE(f.asBytes().isEmpty());
        // Zero, false and empty text are also real values; isNull() and value() are what tell a
        // null from them.
        EXPECT_TRUE(f.value().isNull());
    }
}

TEST(DbField, TextStoredBySqliteReadsAsTheFieldsKind)
{
    const Field when = field(FieldKind::DateTime, QStringLiteral("2024-03-01 17:05:09"));
    EXPECT_EQ(when.asDateTime(), QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)));
    EXPECT_EQ(when.value(), QVariant(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))));
    EXPECT_EQ(field(FieldKind::DateTime, QStringLiteral("2024-03-01T17:05:09.250")).asDateTime().time(), QTime(17, 5, 9, 250));
    EXPECT_EQ(field(FieldKind::Date, QStringLiteral("2024-03-01")).asDate(), QDate(2024, 3, 1));
    EXPECT_EQ(field(FieldKind::Time, QStringLiteral("08:30:00")).asTime(), QTime(8, 30));
    // This number is 2^53 + 1, which a double cannot hold: a reading that passed through one would
    // end in 992. The spaces around it must be ignored as well.
    EXPECT_EQ(field(FieldKind::Int64, QStringLiteral(" 9007199254740993 ")).asInt64(), Q_INT64_C(9007199254740993));
    EXPECT_TRUE(field(FieldKind::Boolean, QStringLiteral("True")).asBool());
    EXPECT_EQ(field(FieldKind::Bcd, QStringLiteral("12.50")).asDouble(), 12.5);
}

// A stored date text's date is the one Qt's ISO reading of its first ten characters gives, or,
// where that gives none, the date of the text read as a date-time.
TEST(DbField, TheDateOfAStoredDateTextIsTheIsoReadingOfItsStart)
{
    for (const char* stored : {"2024-02-29 10:00:00", "2023-02-29 10:00:00", "2024-12-31T23:59:59", "1899-12-30",
                               "0000-01-01", "0001-01-01 00:00:00", "9999-12-31", "2024-13-01", "2024-00-10",
                               "2024-01-32", "2024/01/05 08:00:00", "2024.01.05", "2024-1a-05", "+024-01-05",
                               " 2024-01-05 ", "2024-01-05 8:00"}) {
        const QString text = QString::fromLatin1(stored);
        // Trimming comes before the cut, so " 2024-01-05 " keeps its whole date. "2023-02-29
        // 10:00:00" gives no date here, as 2023 has no 29 February, and so falls to the date-time
        // reading below.
        const QDate iso = QDate::fromString(QStringView(text.trimmed()).left(10), Qt::ISODate);
        const Field date = field(FieldKind::DateTime, text);
        // readValue() is used because it reports an unreadable text as an empty optional, which
        // keeps the expectation itself from throwing.
        const std::optional<QVariant> dateTime = date.readValue();
        const QDate expected = iso.isValid() ? iso : (dateTime ? dateTime->toDateTime().date() : QDate());
        // Raising is accepted only where no date is expected; a text with a valid expected date
        // fails the test if asDate() raises.
        try {
            EXPECT_EQ(date.asDate(), expected) << stored;
        } catch (const EDatabaseError&) {
            EXPECT_FALSE(expected.isValid()) << stored;
        }
    }
}

TEST(DbField, TextOfEachKind)
{
    EXPECT_EQ(field(FieldKind::Int64, qlonglong(-5000000000)).asString(), QStringLiteral("-5000000000"));
    // The sum is 0.30000000000000004 as a double, so the text must be rounded to fewer digits than
    // would reproduce it exactly, yet the next line needs all ten digits of 1234567.125.
    EXPECT_EQ(field(FieldKind::Float, 0.1 + 0.2).asString(), QStringLiteral("0.3"));
    EXPECT_EQ(field(FieldKind::Float, 1234567.125).asString(), QStringLiteral("1234567.125"));
    EXPECT_EQ(field(FieldKind::Currency, 2.123456).asString(), QStringLiteral("2.1235"));
    EXPECT_EQ(field(FieldKind::Boolean, qlonglong(1)).asString(), QStringLiteral("True"));
    // The 999 milliseconds are cut off, not rounded up to 07:05:10.
    EXPECT_EQ(field(FieldKind::DateTime, QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9, 999))).asString(),
              QStringLiteral("2024-03-01 07:05:09"));
    EXPECT_EQ(field(FieldKind::Date, QStringLiteral("2024-03-01 00:00:00")).asString(), QStringLiteral("2024-03-01"));
    EXPECT_EQ(field(FieldKind::Blob, QByteArray("caf\xc3\xa9")).asString(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST(DbField, AValueThatDoesNotSuitRaisesNamingTheField)
{
    const Field word = field(FieldKind::Int32, QStringLiteral("abc"));
    try {
        word.asInt32();
        // FAIL() records the failure and returns from the test, so the checks after the catch are
        // skipped when nothing is raised.
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // The message speaks of 64 bits even though asInt32() was called on an Int32 field.
        EXPECT_EQ(e.message(), QStringLiteral("Field \"Price\": \"abc\" is not a valid 64-bit integer"));
    }
    EXPECT_THROW(word.value(), EDatabaseError);
    EXPECT_FALSE(word.readValue().has_value());
    // Reading it as text gives what is stored.
    EXPECT_EQ(word.asString(), QStringLiteral("abc"));
    EXPECT_THROW(field(FieldKind::DateTime, QStringLiteral("soon")).asDateTime(), EDatabaseError);
    EXPECT_THROW(field(FieldKind::Boolean, QStringLiteral("maybe")).asBool(), EDatabaseError);
    // 2^40 is beyond the 32-bit range and its low 32 bits are all zero, so plain truncation would
    // return 0 unnoticed. The next line shows the same value reading whole as 64 bits.
    EXPECT_THROW(field(FieldKind::Int32, qlonglong(1) << 40).asInt32(), EDatabaseError);
    EXPECT_EQ(field(FieldKind::Int64, qlonglong(1) << 40).asInt64(), qlonglong(1) << 40);
}

}  // namespace
}  // namespace qmx::db
