#include "sync/cell_text.h"

#include <double-conversion/double-to-string.h>

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace qmx {
namespace {

using CellType = db::Cell::Type;

// Day 0 of the POS's date type, the date of a time of day and of a NULL date in a statement.
constexpr QByteArrayView kZeroDate("18991230");

bool isLineBreakOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

template <typename Integer>
void appendInteger(std::string& out, Integer value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, end.ptr - digits);
}

// A value that is the nearest double to a decimal of up to four places and 15 digits (a price,
// a quantity) as that decimal, its fewest places: at 15 significant digits such a double prints
// as the decimal it came from, and from 1e-4 on below 1e15 "%g" writes it without an exponent.
// False for any other value. Spares the digit generation of the general case.
bool appendShortDecimal(std::string& out, double value)
{
    constexpr double kScales[] = {1, 10, 100, 1000, 10000};
    for (int places = 0; places < int(std::size(kScales)); ++places) {
        const double scaled = std::round(value * kScales[places]);
        if (!(std::abs(scaled) < 1e15))
            return false;
        if (scaled / kScales[places] != value)
            continue;
        char digits[24];
        const char* const end = std::to_chars(std::begin(digits), std::end(digits), qint64(std::abs(scaled))).ptr;
        const int length = int(end - digits);
        if (value < 0)
            out += '-';
        if (length <= places) {
            out += "0.";
            out.append(places - length, '0');
            out.append(digits, length);
        } else {
            out.append(digits, length - places);
            if (places > 0) {
                out += '.';
                out.append(end - places, places);
            }
        }
        return true;
    }
    return false;
}

// The general form with up to 15 significant digits, byte for byte as QString::number(value,
// 'g', 15) writes it: Qt's digits come from the same library (halfway cases rounded up), laid
// out as "%g" does, trailing zeros dropped, "0" for either zero. False for infinities and NaN.
bool appendGeneralNumber(std::string& out, double value)
{
    using double_conversion::DoubleToStringConverter;
    constexpr int kDigits = 15;
    if (!std::isfinite(value))
        return false;
    if (value == 0) {
        out += '0';
        return true;
    }
    if (appendShortDecimal(out, value))
        return true;
    char digits[kDigits + 1];
    bool negative = false;
    int length = 0;
    int point = 0;
    DoubleToStringConverter::DoubleToAscii(value, DoubleToStringConverter::PRECISION, kDigits, digits, sizeof digits,
                                           &negative, &length, &point);
    while (length > 1 && digits[length - 1] == '0')
        --length;
    if (negative)
        out += '-';
    const int exponent = point - 1;
    if (exponent < -4 || exponent >= kDigits) {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits + 1, length - 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        if (std::abs(exponent) < 10)
            out += '0';
        appendInteger(out, std::abs(exponent));
    } else if (point <= 0) {
        out += "0.";
        out.append(-point, '0');
        out.append(digits, length);
    } else if (point >= length) {
        out.append(digits, length);
        out.append(point - length, '0');
    } else {
        out.append(digits, point);
        out += '.';
        out.append(digits + point, length - point);
    }
    return true;
}

// "yyyyMMdd"; false where the date is not one of four-digit years.
bool appendDate(std::string& out, const QDate& date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    char digits[8];
    int value = year * 10000 + month * 100 + day;
    for (int i = 7; i >= 0; --i, value /= 10)
        digits[i] = char('0' + value % 10);
    out.append(digits, 8);
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The date of a text that starts "yyyy-MM-dd" (then the end, a blank or a 'T') as a date
// column's reader takes it, without the blanks it would trim; false for any other text.
bool appendDateText(std::string& out, QByteArrayView text)
{
    const auto isVisible = [](char c) { return c > ' ' && c < 0x7f; };
    if (text.size() < 10 || !isVisible(text.back()) || (text.size() > 10 && text[10] != ' ' && text[10] != 'T'))
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(text[i]))
            return false;
    }
    if (text[4] != '-' || text[7] != '-')
        return false;
    const auto number = [text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    // The digits as they stand, once they make a date.
    if (number(0, 4) < 1 || !QDate::isValid(number(0, 4), number(5, 2), number(8, 2)))
        return false;
    out.append(text.data(), 4);
    out.append(text.data() + 5, 2);
    out.append(text.data() + 8, 2);
    return true;
}

constexpr quint64 kEveryByte = 0x0101010101010101;
constexpr quint64 kHighBits = 0x80 * kEveryByte;

// Up to eight bytes as one word, those past the end as blanks.
quint64 wordAt(const char* bytes, qsizetype count)
{
    quint64 word = ' ' * kEveryByte;
    if (count == 8)
        std::memcpy(&word, bytes, 8);
    else
        std::memcpy(&word, bytes, size_t(count));
    return word;
}

// Whether a byte of the word is below CR + 1, as a tab and the line breaks are. Exact: a borrow
// only runs on from such a byte, and a byte past ASCII has its high bit cleared by ~word.
bool holdsByteUpToCr(quint64 word)
{
    return ((word - ('\r' + 1) * kEveryByte) & ~word & kHighBits) != 0;
}

// UTF-8 text, with StripTab applied for a row text; false when the bytes are no valid UTF-8,
// which the field's readers would replace, or start with a byte-order mark, which they drop.
// The bytes are read eight at a time; only a word with a byte up to CR is looked at byte by byte.
bool appendTextBytes(std::string& out, QByteArrayView text, CellTextForm form)
{
    if (startsWithByteOrderMark(text))
        return false;
    const size_t start = out.size();
    const char* const bytes = text.data();
    const qsizetype size = text.size();
    // Every byte's bits, so that only a text with bytes past ASCII is checked for UTF-8.
    quint64 bits = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; i += 8) {
        const qsizetype count = std::min<qsizetype>(8, size - i);
        const quint64 word = wordAt(bytes + i, count);
        bits |= word;
        if (form == CellTextForm::Statement || !holdsByteUpToCr(word))
            continue;
        for (qsizetype j = i; j < i + count; ++j) {
            const char c = bytes[j];
            if (c != '\t' && c != '\r' && c != '\n')
                continue;
            out.append(bytes + from, j - from);
            from = j + 1;
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
        }
    }
    out.append(bytes + from, size - from);
    if ((bits & kHighBits) == 0 || text.isValidUtf8())
        return true;
    out.resize(start);
    return false;
}

double roundCurrency(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

// A number cell as a floating-point, currency or decimal column's reader takes it.
std::optional<double> numberOf(const db::Cell& cell)
{
    switch (cell.type) {
    case CellType::Double:
        return cell.number;
    case CellType::Integer:
        return double(cell.integer);
    case CellType::Unsigned:
        return double(cell.unsignedInteger);
    default:
        return std::nullopt;
    }
}

// UTF-16 text as UTF-8; false where StripTab has work on a row text or the field's reader
// would take a byte-order mark first for one (dropping it, or swapping the bytes).
bool appendTextUnits(std::string& out, QStringView text, QStringEncoder& utf8, CellTextForm form)
{
    if (!text.isEmpty() && (text.front() == QChar(0xfeff) || text.front() == QChar(0xfffe)))
        return false;
    if (form == CellTextForm::RowText && std::any_of(text.begin(), text.end(), isLineBreakOrTab))
        return false;
    appendUtf8(out, text, utf8);
    return true;
}

// The text a NULL of the kind has in a statement.
QByteArrayView nullText(db::FieldKind kind)
{
    switch (kind) {
    case db::FieldKind::Date:
    case db::FieldKind::DateTime:
    case db::FieldKind::Time:
        return kZeroDate;
    case db::FieldKind::Text:
    case db::FieldKind::Blob:
        return {};
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
    case db::FieldKind::Boolean:
    case db::FieldKind::Float:
    case db::FieldKind::Bcd:
    case db::FieldKind::Currency:
        break;
    }
    return "0";
}

}  // namespace

bool startsWithByteOrderMark(QByteArrayView text)
{
    return text.size() >= 3 && text[0] == '\xef' && text[1] == '\xbb' && text[2] == '\xbf';
}

void appendUtf8(std::string& out, QStringView text, QStringEncoder& utf8)
{
    const size_t start = out.size();
    out.resize(start + size_t(utf8.requiredSpace(text.size())));
    char* end = utf8.appendToBuffer(out.data() + start, text);
    out.resize(size_t(end - out.data()));
}

bool appendCellText(std::string& out, db::FieldKind kind, const db::Cell& cell, QStringEncoder& utf8,
                    CellTextForm form)
{
    if (cell.type == CellType::Other)
        return false;
    if (cell.type == CellType::Null) {
        if (form == CellTextForm::Statement) {
            const QByteArrayView text = nullText(kind);
            out.append(text.data(), size_t(text.size()));
        }
        return true;
    }
    switch (kind) {
    case db::FieldKind::Int16:
    case db::FieldKind::Int32:
    case db::FieldKind::Int64:
        if (cell.type == CellType::Integer) {
            appendInteger(out, cell.integer);
            return true;
        }
        if (cell.type == CellType::Unsigned && cell.unsignedInteger <= quint64(std::numeric_limits<qint64>::max())) {
            appendInteger(out, qint64(cell.unsignedInteger));
            return true;
        }
        return false;
    case db::FieldKind::Boolean:
        if (const std::optional<double> number = numberOf(cell)) {
            out += *number != 0.0 ? '1' : '0';
            return true;
        }
        return false;
    case db::FieldKind::Float:
    case db::FieldKind::Bcd:
        if (const std::optional<double> number = numberOf(cell))
            return appendGeneralNumber(out, *number);
        return false;
    case db::FieldKind::Currency:
        if (const std::optional<double> number = numberOf(cell))
            return appendGeneralNumber(out, roundCurrency(*number));
        return false;
    case db::FieldKind::Date:
    case db::FieldKind::DateTime:
        switch (cell.type) {
        case CellType::Utf8:
            return appendDateText(out, cell.bytes);
        case CellType::Date:
            return appendDate(out, cell.date);
        case CellType::DateTime:
            // As a local date-time, which the field holds it as.
            return appendDate(out, QDateTime(cell.date, cell.time).date());
        default:
            return false;
        }
    case db::FieldKind::Time:
        // A time of day carries the zero date, whatever its value.
        out.append(kZeroDate.data(), size_t(kZeroDate.size()));
        return true;
    case db::FieldKind::Text:
    case db::FieldKind::Blob:
        break;
    }
    switch (cell.type) {
    case CellType::Utf8:
    case CellType::Bytes:
        return appendTextBytes(out, cell.bytes, form);
    case CellType::Utf16:
        return appendTextUnits(out, cell.text, utf8, form);
    case CellType::Integer:
        appendInteger(out, cell.integer);
        return true;
    case CellType::Unsigned:
        appendInteger(out, cell.unsignedInteger);
        return true;
    default:
        return false;
    }
}

}  // namespace qmx
