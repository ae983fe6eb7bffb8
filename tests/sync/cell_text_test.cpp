// A cell's text is written without Qt's formatter and string conversions, and must stay byte
// for byte the text the field's readers give (checksums of rows written before depend on it).
#include "platform/db/cursor.h"
#include "platform/db/field.h"
#include "sync/cell_text.h"
#include "sync/remote_statements.h"
#include "sync/row_checksum.h"

#include <QStringEncoder>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace qmx {
namespace {

// Prices, quantities and the doubles around them: exact decimals of a few places, decimals of
// more places or digits than a double keeps, halfway cases, and the ends of the ranges.
std::vector<double> awkwardNumbers()
{
    std::vector<double> numbers = {
        0.1 + 0.2, 12.34, -12.34, 0.5, 2.5, -2.5, 1.005, 1.0049999999999999, 123.45675, 0.3, 1.0 / 3, -2.0 / 3,
        1e-4, -1e-4, 1.5e-4, 0.00015, 1e-5, 5e-5, -5e-5, 0.00009999, 9.9999e-5, 1e15, -1e15, 1e15 - 1,
        999999999999999.9, 99999999999999.99, 9999999999999.999, 99999999999.9999, 123456789012.3456,
        1234567890123.4567, 100000000000000.5, 4503599627370496.5, 9007199254740992.0, 9007199254740993.0,
        1e300, -1e300, 5e-324, -5e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(), 1234.5, 7e-5, 100, 1e14, 10, 0.1, 0.01, 0.001, 0.0001,
        99999999.9999, -99999999.9999, 12.3456, 12.34565, 0.99995, 0.999949999, 1.00005, 2.00005,
    };
    // Decimals of 0 to 6 places with 1 to 17 digits, and doubles of any bits.
    std::mt19937_64 random(48);
    for (int places = 0; places <= 6; ++places) {
        for (int digits = 1; digits <= 17; ++digits) {
            const auto top = quint64(std::pow(10.0, digits));
            for (int i = 0; i < 200; ++i) {
                const double decimal = double(random() % top) / std::pow(10.0, places);
                numbers.push_back(i % 2 ? -decimal : decimal);
            }
        }
    }
    for (int i = 0; i < 20000; ++i) {
        const double any = std::bit_cast<double>(quint64(random()));
        if (std::isfinite(any))
            numbers.push_back(any);
    }
    return numbers;
}

TEST(CellNumberText, EveryDoubleReadsAsTheFieldsReadersReadIt)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    for (const db::FieldKind kind : {db::FieldKind::Float, db::FieldKind::Bcd, db::FieldKind::Currency}) {
        const db::FieldInfo info{QStringLiteral("amount"), kind, -1};
        for (const double number : awkwardNumbers()) {
            db::Cell cell;
            cell.type = db::Cell::Type::Double;
            cell.number = number;
            const QByteArray expected = FieldToString(db::Field(info, number)).toUtf8();
            for (const CellTextForm form : {CellTextForm::RowText, CellTextForm::Statement}) {
                std::string text;
                // A value left to the readers (a currency too large to round) leaves no text.
                if (!appendCellText(text, kind, cell, utf8, form)) {
                    ASSERT_EQ(text, "") << number;
                    continue;
                }
                ASSERT_EQ(text, expected.toStdString())
                    << "kind " << int(kind) << ", " << QString::number(number, 'g', 17).toStdString();
            }
        }
    }
}

// Texts of up to 20 bytes with a tab, a line break, another control byte, a character past
// ASCII, a byte that is no UTF-8 or a byte-order mark at every place, so on either side of and
// across the eight-byte words the text is read in.
TEST(CellUtf8Text, EveryTextReadsAsTheFieldsReadersReadIt)
{
    const QByteArray marks[] = {"\t", "\r", "\n", "\r\n", "\t\t", "\x01", "\x0e", "\x1f", "\x7f", "\xc3\xbc",
                                "\xe6\x9d\xb1", "\xf0\x9f\x98\x80", "\xff", "\x80", "\xc3", "\xef\xbb\xbf"};
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    int fromCells = 0;
    for (qsizetype size = 0; size <= 20; ++size) {
        for (qsizetype place = 0; place <= size; ++place) {
            for (const QByteArray& mark : marks) {
                for (const QByteArray& second : {QByteArray(), QByteArray("\n"), QByteArray("\xc3\xa9")}) {
                    const QByteArray bytes = QByteArray(size, 'a').insert(place, mark) + second;
                    db::Cell cell;
                    cell.type = db::Cell::Type::Utf8;
                    cell.bytes = bytes;
                    const bool readable = QByteArrayView(bytes).isValidUtf8() && !bytes.startsWith("\xef\xbb\xbf");
                    const QString read = QString::fromUtf8(bytes);
                    const std::pair<CellTextForm, QByteArray> forms[] = {
                        {CellTextForm::RowText, StripTab(read).toUtf8()},
                        {CellTextForm::Statement, read.toUtf8()},
                    };
                    for (const auto& [form, expected] : forms) {
                        std::string text("before");
                        const bool fromCell = appendCellText(text, db::FieldKind::Text, cell, utf8, form);
                        ASSERT_EQ(fromCell, readable) << bytes.toHex(' ').toStdString();
                        ASSERT_EQ(QByteArray::fromStdString(text).toHex(' ').toStdString(),
                                  ((fromCell ? "before" + expected : QByteArray("before")).toHex(' ').toStdString()))
                            << bytes.toHex(' ').toStdString();
                        fromCells += fromCell;
                    }
                }
            }
        }
    }
    EXPECT_GT(fromCells, 0);
}

}  // namespace
}  // namespace qmx
