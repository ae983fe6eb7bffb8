/*
 * Checks the binary form of a saved list view: a three-byte magic, a 16-bit row count, then one
 * record a row with its texts behind their lengths. Two in-memory helpers, one writing rows to
 * bytes and one reading them back, let the format tests compare or cut the data freely. Nothing
 * marks where a record begins, so a wrong length shifts all that follows; two tests therefore put
 * a further row behind an overlong one. The remaining tests use real files and a failing device to
 * check what is reported.
 */
#include "foundation/list_view_file.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using Status = ListViewReadResult::Status;

// Bytes written as hexadecimal pairs; spaces only group them.
QByteArray hex(const char* pairs)
{
    return QByteArray::fromHex(pairs);
}

// Returns the bytes written so far even when the write fails: ASSERT macros need a void function,
// so the EXPECT marks the failure and the caller goes on.
QByteArray writeToBytes(const QList<ListViewRow>& rows)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(ListViewFile::write(buffer, rows, &error)) << error.toStdString();
    return bytes;
}

// Takes the bytes by value because QBuffer wants a pointer to a modifiable array; callers can then
// pass temporaries such as a cut copy.
ListViewReadResult readFromBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ListViewFile::read(buffer);
}

// A log line as the main window writes it: no caption, the class icon and three sub-items.
ListViewRow logLine(int icon, const QString& message)
{
    // A record made here takes 38 bytes plus the message: 2 for the sub-item count, 4 for the
    // image index, 2 for the empty caption, 7 and 21 for the fixed texts, 2 for the message
    // length. With the 23 letters of "Synchronisation started" that is 61.
    return {icon, QString(), {QStringLiteral("Local"), QStringLiteral("03/04/2024 10:11:12"), message}};
}

// A varied list: empty and non-ASCII Windows-1252 texts, extreme image indices, rows without
// and with many sub-items.
QList<ListViewRow> sampleRows()
{
    // Other tests depend on these rows: the expected errors spell out "of 5", and the cut at byte
    // 70 relies on the size of the first row.
    return {
        logLine(0, QStringLiteral("Synchronisation started")),
        logLine(2, QString::fromUtf8("Caf\u00e9 \u20ac5 \u2014 na\u00efve \u00dcber \u00ff")),
        {-1, QStringLiteral("caption only"), {}},
        {2147483647, QString(), {QString(), QString()}},
        {-2147483647 - 1, QString::fromUtf8("\u00a9\u00ae\u00b5"), QStringList(12, QStringLiteral("x"))},
    };
}

TEST(ListViewFileTest, EmptyListIsMagicAndZeroCount)
{
    // The length is given because the constructor would otherwise stop at the first zero byte and
    // leave just the magic.
    EXPECT_EQ(writeToBytes({}), QByteArray("LVF\0\0", 5));

    const ListViewReadResult result = readFromBytes(QByteArray("LVF\0\0", 5));
    EXPECT_EQ(result.status, Status::Ok);
    EXPECT_TRUE(result.rows.isEmpty());
}

TEST(ListViewFileTest, RecordLayoutIsLittleEndianWithAnsiTexts)
{
    const QByteArray expected = hex("4c5646 0100"        // "LVF", one row
                                    " 0200"              // two sub-items
                                    " 05000000"          // image index 5
                                    " 0000"              // empty caption
                                    " 0500 4c6f63616c"   // "Local"
                                    " 0200 e980");       // e-acute, euro sign
    // In Windows-1252 both characters of the last text take one byte, e9 and 80, hence the length
    // of 2; in UTF-8 they would take five.
    const ListViewRow row{5, QString(), {QStringLiteral("Local"), QString::fromUtf8("\u00e9\u20ac")}};
    EXPECT_EQ(writeToBytes({row}), expected);

    const ListViewReadResult result = readFromBytes(expected);
    ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
    EXPECT_EQ(result.rows, QList<ListViewRow>{row});
}

TEST(ListViewFileTest, WriteReadWriteGivesIdenticalBytes)
{
    const QByteArray first = writeToBytes(sampleRows());
    const ListViewReadResult result = readFromBytes(first);
    ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
    EXPECT_EQ(result.rows, sampleRows());
    EXPECT_EQ(writeToBytes(result.rows), first);
}

TEST(ListViewFileTest, SaveAndLoadThroughAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Default.log"));
    QString error;
    ASSERT_TRUE(ListViewFile::save(path, sampleRows(), &error)) << error.toStdString();

    const ListViewReadResult loaded = ListViewFile::load(path);
    ASSERT_EQ(loaded.status, Status::Ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.rows, sampleRows());

    // Replacing a longer file leaves none of its bytes behind.
    ASSERT_TRUE(ListViewFile::save(path, {}, &error));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("LVF\0\0", 5));
}

// More rows than the 16-bit count holds: the newest are kept and the count matches them.
TEST(ListViewFileTest, OverlongListKeepsTheNewestRows)
{
    // With a limit of 65535 this makes 65545 rows, so rows 0 to 9 must go. The caption is the
    // row's own number, which tells the rows apart.
    const int total = int(ListViewFile::MaxRows) + 10;
    QList<ListViewRow> rows;
    rows.reserve(total);
    for (int i = 0; i < total; ++i)
        rows.append({i % 7, QString::number(i), {QStringLiteral("Local")}});

    const QByteArray bytes = writeToBytes(rows);
    // Bytes 3 and 4 hold the count: ff ff is 65535, the rows kept, and not 65545 wrapped round to
    // 9.
    EXPECT_EQ(bytes.mid(3, 2), QByteArray("\xff\xff", 2));

    const ListViewReadResult result = readFromBytes(bytes);
    ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
    ASSERT_EQ(result.rows.size(), ListViewFile::MaxRows);
    EXPECT_EQ(result.rows.first(), rows.at(10));
    EXPECT_EQ(result.rows.last(), rows.last());
    EXPECT_EQ(result.rows, rows.mid(10));
}

TEST(ListViewFileTest, OverlongTextIsCutToTheLengthField)
{
    // One text fills the length field exactly and must pass unchanged, the other is four
    // characters over. Its e-acutes take one byte each in Windows-1252, so a cut by bytes equals
    // the cut by characters expected below.
    const QString fits(int(ListViewFile::MaxTextBytes), QLatin1Char('a'));
    const QString tooLong = QString(int(ListViewFile::MaxTextBytes), QChar(0x00e9)) + QStringLiteral("tail");
    // The second row shows that the length stated and the bytes written agree; otherwise the
    // reader would take leftover text for its record.
    const QList<ListViewRow> rows{{1, tooLong, {fits, tooLong}}, logLine(3, QStringLiteral("after"))};

    const ListViewReadResult result = readFromBytes(writeToBytes(rows));
    ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
    ASSERT_EQ(result.rows.size(), 2);
    const QString cut = tooLong.left(int(ListViewFile::MaxTextBytes));
    EXPECT_EQ(result.rows.at(0), (ListViewRow{1, cut, {fits, cut}}));
    EXPECT_EQ(result.rows.at(1), rows.at(1));
}

TEST(ListViewFileTest, OverlongSubItemListKeepsItsFirstItems)
{
    // Counting up to and including the limit makes one item too many. Here the last item is
    // dropped, whereas an overlong list of rows loses its first ones.
    QStringList columns;
    for (qsizetype i = 0; i <= ListViewFile::MaxSubItems; ++i)
        columns.append(QString::number(i % 10));
    const QList<ListViewRow> rows{{0, QStringLiteral("wide"), columns}, logLine(1, QStringLiteral("after"))};

    const ListViewReadResult result = readFromBytes(writeToBytes(rows));
    ASSERT_EQ(result.status, Status::Ok) << result.error.toStdString();
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(result.rows.at(0).subItems, columns.first(ListViewFile::MaxSubItems));
    EXPECT_EQ(result.rows.at(1), rows.at(1));
}

// Cutting a file anywhere loads exactly the rows stored whole before the cut.
TEST(ListViewFileTest, TruncatedFileLoadsTheCompleteRowsBeforeTheCut)
{
    const QList<ListViewRow> rows = sampleRows();
    const QByteArray whole = writeToBytes(rows);
    // Where each record ends: the size of a file holding the rows up to it.
    QList<qsizetype> recordEnd;
    // Writes each leading part of the list as a file of its own. The header takes five bytes
    // whatever the count, so the size of that file is also where its last record ends in the whole
    // one.
    for (qsizetype n = 1; n <= rows.size(); ++n)
        recordEnd.append(writeToBytes(rows.first(n)).size());
    ASSERT_EQ(recordEnd.last(), whole.size());

    // Starts at 3 because a shorter piece lacks the full magic and is refused, not reported as
    // damaged. The full size is left out, being an intact file.
    for (qsizetype cut = 3; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ListViewReadResult result = readFromBytes(whole.left(cut));
        EXPECT_EQ(result.status, Status::Damaged);
        // A record that ends exactly at the cut counts as whole: a cut at 66 loads one row and the
        // error names row 2.
        const qsizetype complete = std::count_if(recordEnd.begin(), recordEnd.end(),
                                                 [cut](qsizetype end) { return end <= cut; });
        EXPECT_EQ(result.rows, rows.first(complete));
        const QString expectedWhere = cut < 5 ? QStringLiteral("the row count")
                                              : QStringLiteral("row %1 of 5:").arg(complete + 1);
        EXPECT_TRUE(result.error.contains(expectedWhere)) << result.error.toStdString();
    }
}

struct DamagedCase {
    const char* label;
    QByteArray bytes;
    Status status;
    int rowsLoaded;
    const char* error;
};

class ListViewFileDamagedTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(ListViewFileDamagedTest, ReportsWhereTheDataGoesWrong)
{
    const DamagedCase& c = GetParam();
    const ListViewReadResult result = readFromBytes(c.bytes);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.rows.size(), c.rowsLoaded);
    EXPECT_EQ(result.error, QString::fromUtf8(c.error));
}

// One intact row, for cases that fail in the second.
const QByteArray kRow = hex("0000 01000000 0100 41");

// Counts of ffff promise far more than the data holds, and the error names the first item that is
// lacking. A caption length of 0a00 with two bytes behind it reports both numbers, 10 and 2. Data
// after the last row is damage too, yet the row before it is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListViewFileDamagedTest,
    ::testing::Values(
        DamagedCase{"Empty", QByteArray(), Status::NotListViewFile, 0,
                    "the file does not begin with \"LVF\""},
        DamagedCase{"ShortMagic", QByteArray("LV"), Status::NotListViewFile, 0,
                    "the file does not begin with \"LVF\""},
        DamagedCase{"WrongMagic", hex("4c5658 0000"), Status::NotListViewFile, 0,
                    "the file does not begin with \"LVF\""},
        DamagedCase{"HugeRowCountNoRows", hex("4c5646 ffff"), Status::Damaged, 0,
                    "row 1 of 65535: the file ends inside the sub-item count"},
        DamagedCase{"HugeSubItemCount",
                    hex("4c5646 0200") + kRow + hex("ffff 00000000 0000"),
                    Status::Damaged, 1,
                    "row 2 of 2: the file ends inside the length of sub-item 1 of 65535"},
        DamagedCase{"CaptionLongerThanData",
                    hex("4c5646 0100 0000 00000000 0a00 6162"), Status::Damaged,
                    0, "row 1 of 1: the file ends inside the caption (10 bytes stated, 2 present)"},
        DamagedCase{"CutInsideImageIndex", hex("4c5646 0100 0000 0700"),
                    Status::Damaged, 0, "row 1 of 1: the file ends inside the image index"},
        DamagedCase{"DataAfterTheLastRow", hex("4c5646 0100") + kRow + "junk",
                    Status::Damaged, 1, "unexpected data after the last of 1 rows"}),
    [](const auto& info) { return std::string(info.param.label); });

// A device that takes a fixed number of bytes, then fails like a full disk.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        // Takes a block whole or not at all; one that does not fit leaves the remaining room
        // unchanged.
        if (size > m_capacity) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_capacity -= size;
        return size;
    }

private:
    qint64 m_capacity;
};

TEST(ListViewFileTest, DeviceFailureIsReported)
{
    const qsizetype size = writeToBytes(sampleRows()).size();
    // Each capacity is below the full size, so a write has to fail: at once, within the five-byte
    // header, halfway, or for want of a single byte at the end.
    for (qint64 capacity : {qint64(0), qint64(4), qint64(size / 2), qint64(size - 1)}) {
        SCOPED_TRACE(capacity);
        FailingDevice device(capacity);
        QString error;
        EXPECT_FALSE(ListViewFile::write(device, sampleRows(), &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
    }
}

TEST(ListViewFileTest, SaveIntoMissingFolderFailsAndNamesThePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no-such-folder/Default.log"));
    QString error;
    EXPECT_FALSE(ListViewFile::save(path, sampleRows(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot save \"%1\": ").arg(path))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ListViewFileTest, LoadReportsMissingAndUnopenableFiles)
{
    QTemporaryDir dir;
    const ListViewReadResult missing = ListViewFile::load(dir.filePath(QStringLiteral("none.log")));
    EXPECT_EQ(missing.status, Status::Missing);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("none.log")));

    // A folder exists but cannot be opened as a file, so the status is Unreadable and not Missing.
    const ListViewReadResult folder = ListViewFile::load(dir.path());
    EXPECT_EQ(folder.status, Status::Unreadable);
    EXPECT_TRUE(folder.error.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(dir.path())))
        << folder.error.toStdString();
}

// Loading by path puts the quoted file name before the reader's own message. The cut at byte 70
// lies four bytes into the second record, past its sub-item count and halfway through its image
// index.
TEST(ListViewFileTest, LoadErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first row ends at byte 66.
    file.write(writeToBytes(sampleRows()).left(70));
    file.close();

    const ListViewReadResult result = ListViewFile::load(path);
    EXPECT_EQ(result.status, Status::Damaged);
    EXPECT_EQ(result.rows, sampleRows().first(1));
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("\"%1\": row 2 of 5: ").arg(path)))
        << result.error.toStdString();
}

}  // namespace
}  // namespace qmx
