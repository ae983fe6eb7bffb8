/*
 * Stores rows as a binary stream: the magic bytes, a 16-bit row count, then for each row its
 * sub-item count, image index, caption and sub-items, with little-endian numbers and a byte length
 * before each text. write and read work on any device, while save and load add the file handling
 * and put the path into the error text. FieldReader leaves a fault text at the first failed read,
 * and read turns it into a Damaged result that keeps the rows completed before it.
 */
#include "foundation/list_view_file.h"

#include "platform/ansi_codec.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>

namespace qmx {
namespace {
const QByteArray kMagic = QByteArrayLiteral("LVF");

QString displayPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void writeText(QDataStream& out, const QString& text)
{
    // Cut after the conversion, because the length field counts ANSI bytes, not characters.
    const QByteArray bytes = toAnsi(text).left(ListViewFile::MaxTextBytes);
    out << quint16(bytes.size());
    // Written raw, since streaming a QByteArray with << would put QDataStream's own 32-bit length
    // before it.
    out.writeRawData(bytes.constData(), int(bytes.size()));
}

// Reads the fields of one record; on the first short read it names the field in fault.
class FieldReader {
public:
    explicit FieldReader(QIODevice& device) : m_device(device) {}

    bool readCount(quint16& value, const QString& field)
    {
        char raw[2];
        if (!readRaw(raw, sizeof raw, field))
            return false;
        // Built from the file's byte order whatever the machine's own is: the bytes 05 01 give 5 +
        // 1 * 256 = 261.
        value = qFromLittleEndian<quint16>(raw);
        return true;
    }

    bool readInt(qint32& value, const QString& field)
    {
        char raw[4];
        if (!readRaw(raw, sizeof raw, field))
            return false;
        value = qFromLittleEndian<qint32>(raw);
        return true;
    }

    bool readText(QString& value, const QString& field)
    {
        quint16 length = 0;
        // Names the length as a field of its own, so the message tells a break in the length from
        // one in the text.
        if (!readCount(length, QStringLiteral("the length of ") + field))
            return false;
        // The length is at most 65535, so this allocation stays small whatever the file says.
        QByteArray bytes(length, Qt::Uninitialized);
        const qint64 got = m_device.read(bytes.data(), length);
        // A negative count is a device error; a count that is merely too small, handled next,
        // means the data ran out.
        if (got < 0) {
            fault = QStringLiteral("%1 cannot be read: %2").arg(field, m_device.errorString());
            return false;
        }
        if (got < length) {
            fault = QStringLiteral("the file ends inside %1 (%2 bytes stated, %3 present)")
                        .arg(field).arg(length).arg(got);
            return false;
        }
        value = fromAnsi(bytes);
        return true;
    }

    QString fault;

private:
    bool readRaw(char* data, qint64 size, const QString& field)
    {
        const qint64 got = m_device.read(data, size);
        if (got == size)
            return true;
        fault = got < 0 ? QStringLiteral("%1 cannot be read: %2").arg(field, m_device.errorString())
                        : QStringLiteral("the file ends inside %1").arg(field);
        return false;
    }

    QIODevice& m_device;
};

bool readRow(FieldReader& in, ListViewRow& row)
{
    quint16 subItemCount = 0;
    qint32 imageIndex = 0;
    // The order must match the one in write. The || stops at the first failure, so fault names the
    // field that broke.
    if (!in.readCount(subItemCount, QStringLiteral("the sub-item count"))
        || !in.readInt(imageIndex, QStringLiteral("the image index"))
        || !in.readText(row.caption, QStringLiteral("the caption")))
        return false;
    row.imageIndex = imageIndex;
    // Grows one text at a time: a damaged count cannot make it reserve more than the file holds.
    for (int i = 0; i < subItemCount; ++i) {
        QString text;
        if (!in.readText(text, QStringLiteral("sub-item %1 of %2").arg(i + 1).arg(subItemCount)))
            return false;
        row.subItems.append(text);
    }
    return true;
}
}  // namespace

bool ListViewFile::write(QIODevice& device, const QList<ListViewRow>& rows, QString* error)
{
    // The log drops its oldest lines first, so a list too long for the count keeps its newest.
    const qsizetype first = std::max<qsizetype>(0, rows.size() - MaxRows);

    QDataStream out(&device);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(kMagic.constData(), int(kMagic.size()));
    // With MaxRows + 10 rows, first is 10 and the count written is MaxRows, which matches the rows
    // the loop then writes.
    out << quint16(rows.size() - first);
    // The stream keeps its first error status, so testing it before each row ends the work soon
    // after the device fails.
    for (qsizetype r = first; r < rows.size() && out.status() == QDataStream::Ok; ++r) {
        const ListViewRow& row = rows.at(r);
        // The same limit serves the stored count and the loop below; if they differed, a reader
        // would take leftover texts for the next row.
        const qsizetype subItemCount = std::min(row.subItems.size(), MaxSubItems);
        out << quint16(subItemCount) << qint32(row.imageIndex);
        writeText(out, row.caption);
        for (qsizetype i = 0; i < subItemCount; ++i)
            writeText(out, row.subItems.at(i));
    }
    if (out.status() == QDataStream::Ok)
        return true;
    if (error)
        *error = device.errorString();
    return false;
}

bool ListViewFile::save(const QString& path, const QList<ListViewRow>& rows, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure on
    // the way leaves the old file as it was. When write fails it has already filled the reason.
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly))
        reason = file.errorString();
    else if (!write(file, rows, &reason))
        file.cancelWriting();
    else if (!file.commit())
        reason = file.errorString();
    else
        return true;
    if (error)
        *error = QStringLiteral("Cannot save \"%1\": %2").arg(displayPath(path), reason);
    return false;
}

ListViewReadResult ListViewFile::read(QIODevice& device)
{
    using Status = ListViewReadResult::Status;
    ListViewReadResult result;
    // A file shorter than the magic returns fewer bytes and compares unequal, so an empty file
    // also counts as not a list-view file.
    if (device.read(kMagic.size()) != kMagic) {
        result.status = Status::NotListViewFile;
        result.error = QStringLiteral("the file does not begin with \"LVF\"");
        return result;
    }

    FieldReader in(device);
    quint16 rowCount = 0;
    if (!in.readCount(rowCount, QStringLiteral("the row count"))) {
        result.status = Status::Damaged;
        result.error = in.fault;
        return result;
    }
    for (int r = 0; r < rowCount; ++r) {
        ListViewRow row;
        if (!readRow(in, row)) {
            result.status = Status::Damaged;
            // r counts from 0 and the message from 1, so a fault at r = 2 of 5 reads "row 3 of 5".
            // The fault text goes in last, so a percent sign inside it is not taken for a place
            // marker.
            result.error = QStringLiteral("row %1 of %2: %3").arg(r + 1).arg(rowCount).arg(in.fault);
            return result;
        }
        // Only a row read to its end gets here; a half-read one is dropped.
        result.rows.append(row);
    }
    // The rows stay in the result, although bytes left over mark the file as damaged.
    if (!device.atEnd()) {
        result.status = Status::Damaged;
        result.error = QStringLiteral("unexpected data after the last of %1 rows").arg(rowCount);
    }
    return result;
}

ListViewReadResult ListViewFile::load(const QString& path)
{
    using Status = ListViewReadResult::Status;
    QFile file(path);
    // Tested before opening, so that a missing file gets its own status instead of a general open
    // error.
    if (!file.exists())
        return {Status::Missing, {}, QStringLiteral("\"%1\" does not exist").arg(displayPath(path))};
    if (!file.open(QIODevice::ReadOnly)) {
        return {Status::Unreadable, {},
                QStringLiteral("Cannot open \"%1\": %2").arg(displayPath(path), file.errorString())};
    }
    ListViewReadResult result = read(file);
    // read knows only the device, so the path is put before its message here.
    if (result.status != Status::Ok)
        result.error = QStringLiteral("\"%1\": %2").arg(displayPath(path), result.error);
    return result;
}

}  // namespace qmx
