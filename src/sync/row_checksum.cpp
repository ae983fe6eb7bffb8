#include "sync/row_checksum.h"

#include "platform/db/dataset.h"
#include "sync/cell_text.h"
#include "sync/remote_statements.h"

#include <string>

namespace qmx {
namespace {

const QString kChecksum = QStringLiteral("checksum");

// Into hex, whose memory serves again once no copy of it is left.
void writeUpperHex(QByteArrayView digest, QString& hex)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex.resize(digest.size() * 2);
    QChar* out = hex.data();
    for (const char byte : digest) {
        *out++ = QLatin1Char(kDigits[(uchar(byte) >> 4) & 0xf]);
        *out++ = QLatin1Char(kDigits[uchar(byte) & 0xf]);
    }
}

}  // namespace

QString StripTab(const QString& text)
{
    QString stripped;
    stripped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            continue;
        if (c == QLatin1Char('\r'))
            stripped += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            stripped += QStringLiteral("\\n");
        else
            stripped += c;
    }
    return stripped;
}

QString rowValueText(const db::FieldRef& field)
{
    // As in statements, but a NULL is empty rather than its type's zero value.
    QString text;
    if (!field.isNull())
        appendFieldText(text, field);
    return text;
}

QString md5Checksum(const QString& text)
{
    QString hex;
    writeUpperHex(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5), hex);
    return hex;
}

RowChecksums::RowChecksums(const db::Dataset& dataset, int skipTrailingFields, QString suffix,
                           const QString& checksumField,
                           std::function<void(const QString& column, const QString& message)> unreadable)
    : m_suffix(suffix.toStdString()), m_unreadable(std::move(unreadable))
{
    if (dataset.fieldCount() > 0)
        m_columns.append(0);
    for (int column = 1; column <= dataset.fieldCount() - skipTrailingFields; ++column) {
        if (dataset.fieldInfo(column).name.compare(kChecksum, Qt::CaseInsensitive) != 0)
            m_columns.append(column);
    }
    for (int column : std::as_const(m_columns))
        m_kinds.append(dataset.fieldInfo(column).kind);
    if (!checksumField.isEmpty())
        m_checksumField = dataset.fieldIndex(checksumField);
    // Room for a wide row; a wider one grows the buffer once and keeps it.
    m_text.reserve(1024);
}

void RowChecksums::appendFieldValue(const db::Dataset& dataset, int column)
{
    appendUtf8(m_text, StripTab(rowValueText(dataset.fieldRef(column))), m_utf8);
}

void RowChecksums::appendValue(const db::Dataset& dataset, int column, db::FieldKind kind)
{
    const size_t start = m_text.size();
    try {
        if (!appendCellText(m_text, kind, dataset.cell(column), m_utf8, CellTextForm::RowText)) {
            m_text.resize(start);
            appendFieldValue(dataset, column);
        }
    } catch (const std::exception& e) {
        m_text.resize(start);
        m_unreadable(dataset.fieldInfo(column).name, QString::fromUtf8(e.what()));
    }
}

QByteArrayView RowChecksums::rowText(const db::Dataset& dataset)
{
    m_text.clear();
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            m_text += '\t';
        appendValue(dataset, m_columns.at(i), m_kinds.at(i));
    }
    m_text += m_suffix;
    return m_text;
}

const QString& RowChecksums::checksum(const db::Dataset& dataset)
{
    const QByteArrayView text = rowText(dataset);
    if (m_checksumField >= 0) {
        m_checksum = dataset.fieldRef(m_checksumField).asString();
        return m_checksum;
    }
    m_md5.reset();
    m_md5.addData(text);
    writeUpperHex(m_md5.resultView(), m_checksum);
    return m_checksum;
}

}  // namespace qmx
