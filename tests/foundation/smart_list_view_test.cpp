#include "foundation/controls/smart_list_view.h"

#include "foundation/controls/image_list_hicolor.h"
#include "platform/exception.h"
#include "support/recording_prompts.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The main window's log view: report style, icon-only class column, three sub-items a line.
class SmartListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        view.setHeaderLabels({QStringLiteral("Class"), QStringLiteral("Origin"), QStringLiteral("Time"),
                              QStringLiteral("Event")});
        // Error boxes go to the recorder, so a test can inspect their kind, caption and text
        // without a dialog waiting for an answer.
        view.setPrompts(&prompts);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A failed ASSERT in here ends this helper and not the calling test. The data is flushed when
    // the file object goes out of scope.
    void writeBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray readBytes(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void addLogLines()
    {
        view.addRow(0, QString(), {QStringLiteral("Local"), QStringLiteral("03/04/2024 10:11:12"),
                                   QStringLiteral("Synchronisation started")});
        view.addRow(2, QString(), {QStringLiteral("Local"), QStringLiteral("03/04/2024 10:11:13"),
                                   QString::fromUtf8("Fehler: Gr\u00f6\u00dfe \u20ac")});
    }

    // The view is declared last and so destroyed first, which keeps the prompts it was given alive
    // for as long as it exists.
    QTemporaryDir dir;
    test::RecordingPrompts prompts;
    TSmartListView view;
};

TEST_F(SmartListViewTest, RowShowsCaptionAndSubItemsInTheColumns)
{
    addLogLines();
    ASSERT_EQ(view.rowCount(), 2);
    // The caption fills column 0 and sub-items start at column 1, so the message, the third
    // sub-item, stands in column 3. The image index is kept with the row and shows up in no column
    // text.
    const QTreeWidgetItem* item = view.topLevelItem(1);
    EXPECT_EQ(item->text(0), QString());
    EXPECT_EQ(item->text(1), QStringLiteral("Local"));
    EXPECT_EQ(item->text(3), QString::fromUtf8("Fehler: Gr\u00f6\u00dfe \u20ac"));
    EXPECT_EQ(view.row(1).imageIndex, 2);
}

TEST_F(SmartListViewTest, RowWithThreeSubItemsAndNoImageLoadsBackUnchanged)
{
    const ListViewRow row{-1, QStringLiteral("caption"),
                          {QStringLiteral("one"), QString(), QStringLiteral("three")}};
    view.addRow(row.imageIndex, row.caption, row.subItems);
    view.SaveToFile(path(QStringLiteral("row.log")));

    TSmartListView other;
    other.setPrompts(&prompts);
    EXPECT_TRUE(other.LoadFromFile(path(QStringLiteral("row.log"))));
    EXPECT_EQ(other.rows(), QList<ListViewRow>{row});
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(SmartListViewTest, SaveLoadSaveGivesTheSameFile)
{
    addLogLines();
    // More sub-items than the view has columns are kept all the same.
    view.addRow(6, QStringLiteral("wide"), QStringList(6, QStringLiteral("s")));
    view.SaveToFile(path(QStringLiteral("a.log")));

    // This view has no header labels at all, so equal rows show that neither loading nor saving
    // goes by the number of columns.
    TSmartListView other;
    other.setPrompts(&prompts);
    ASSERT_TRUE(other.LoadFromFile(path(QStringLiteral("a.log"))));
    EXPECT_EQ(other.rows(), view.rows());
    other.SaveToFile(path(QStringLiteral("b.log")));
    EXPECT_EQ(readBytes(QStringLiteral("b.log")), readBytes(QStringLiteral("a.log")));
}

TEST_F(SmartListViewTest, LoadReplacesAllRows)
{
    // Needs no prompts, since it only saves. Its single row must replace the two of the loading
    // view, not join them.
    TSmartListView source;
    source.addRow(3, QString(), {QStringLiteral("Local"), QStringLiteral("t"), QStringLiteral("settings")});
    source.SaveToFile(path(QStringLiteral("one.log")));

    addLogLines();
    ASSERT_TRUE(view.LoadFromFile(path(QStringLiteral("one.log"))));
    EXPECT_EQ(view.rows(), source.rows());
}

struct RefusedFile {
    const char* label;
    QByteArray content;  // null: no file at all
    QString message;
};

class SmartListViewRefusedTest : public SmartListViewTest,
                                 public ::testing::WithParamInterface<RefusedFile> {};

// Neither a missing file nor a foreign one touches the rows.
TEST_P(SmartListViewRefusedTest, ShowsTheBoxAndKeepsTheRows)
{
    // Null content means that no file is written, which sets the missing file apart from one with
    // too few bytes. The expected texts name the bare file, not its path.
    const RefusedFile& c = GetParam();
    if (!c.content.isNull())
        writeBytes(QStringLiteral("Store.log"), c.content);
    addLogLines();
    const QList<ListViewRow> before = view.rows();

    EXPECT_FALSE(view.LoadFromFile(path(QStringLiteral("Store.log"))));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("I/O Error"));
    EXPECT_EQ(prompts.shown[0].text, c.message);
    EXPECT_EQ(view.rows(), before);
}

// The second content is given its length because it holds zero bytes, at which a plain literal
// would end. The labels serve as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartListViewRefusedTest,
    ::testing::Values(RefusedFile{"Missing", QByteArray(), QStringLiteral("File \"Store.log\" does not exist!")},
                      RefusedFile{"WrongMagic", QByteArray("MZ\x90\0\3\0\0\0", 8),
                                  QStringLiteral("\"Store.log\" is not a ListView file!")},
                      RefusedFile{"TooShortForMagic", QByteArray("LV"),
                                  QStringLiteral("\"Store.log\" is not a ListView file!")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SmartListViewTest, MessageFormatsTakeTheNameLiterally)
{
    // Only %s is replaced, by the bare file name; %d and %n must come out as they stand, so the
    // text cannot be handled as a general format string.
    view.setMsg1(QStringLiteral("Missing %s (%d%n)"));
    EXPECT_FALSE(view.LoadFromFile(path(QStringLiteral("x.log"))));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Missing x.log (%d%n)"));
}

TEST_F(SmartListViewTest, UnopenableFileShowsTheReasonAndKeepsTheRows)
{
    addLogLines();
    const QList<ListViewRow> before = view.rows();
    // A folder is there but cannot be opened as a file. Unlike the refusals above, this message
    // gives the full path.
    EXPECT_FALSE(view.LoadFromFile(dir.path()));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("I/O Error"));
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(dir.path())));
    EXPECT_EQ(view.rows(), before);
}

TEST_F(SmartListViewTest, DamagedFileLoadsTheRowsBeforeTheFaultAndReportsIt)
{
    addLogLines();
    view.addRow(5, QString(), {QStringLiteral("Local"), QStringLiteral("t"), QStringLiteral("Shutting down")});
    const QList<ListViewRow> saved = view.rows();
    view.SaveToFile(path(QStringLiteral("whole.log")));
    const QByteArray whole = readBytes(QStringLiteral("whole.log"));
    // The file ends with "Shutting down", 13 bytes, so dropping three leaves 10 of them. The fault
    // therefore lies in sub-item 3 of row 3, and rows 1 and 2 are whole.
    writeBytes(QStringLiteral("cut.log"), whole.left(whole.size() - 3));

    // Emptied first, so that the two rows found afterwards can only come from the file.
    view.clear();
    EXPECT_FALSE(view.LoadFromFile(path(QStringLiteral("cut.log"))));
    EXPECT_EQ(view.rows(), saved.first(2));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("I/O Error"));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("\"%1\": row 3 of 3: the file ends inside sub-item 3 of 3 (13 bytes stated, 10 present)")
                  .arg(path(QStringLiteral("cut.log"))));
}

TEST_F(SmartListViewTest, SaveFailureRaisesAndNamesThePath)
{
    addLogLines();
    const QString target = path(QStringLiteral("missing-folder/Store.log"));
    // Caught by hand because the message is to be checked as well; FAIL covers the case that
    // nothing is raised.
    try {
        view.SaveToFile(target);
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot save \"%1\": ").arg(target)))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SmartListViewTest, DeleteRowRemovesThatRow)
{
    addLogLines();
    const ListViewRow second = view.row(1);
    view.deleteRow(0);
    ASSERT_EQ(view.rowCount(), 1);
    EXPECT_EQ(view.row(0), second);
}

// Icons come from the image list by index and follow its changes.
TEST_F(SmartListViewTest, IconsFollowTheImageList)
{
    // Three plain images give the valid indices 0 to 2. Of the rows added, the first points at the
    // last image, -1 stands for no image and 7 lies past the end; the latter two must stay without
    // an icon and cause no error.
    TQuillImageListHiColor images;
    for (QRgb colour : {0xFF0000FFu, 0xFF000000u, 0xFFFF0000u}) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        images.add(image);
    }
    view.addRow(2, QString(), {});
    view.addRow(-1, QString(), {});
    view.addRow(7, QString(), {});
    EXPECT_TRUE(view.topLevelItem(0)->icon(0).isNull());

    view.setImageList(&images);
    // Setting the list gives icons to rows that already exist. The formats are brought into line
    // before comparing, as QImage treats images of different formats as unequal.
    const QImage shown = view.topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), images.image(2));
    EXPECT_TRUE(view.topLevelItem(1)->icon(0).isNull());
    EXPECT_TRUE(view.topLevelItem(2)->icon(0).isNull());

    view.addRow(0, QString(), {});
    EXPECT_FALSE(view.topLevelItem(3)->icon(0).isNull());

    images.clear();
    EXPECT_TRUE(view.topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(view.topLevelItem(3)->icon(0).isNull());
}

}  // namespace
}  // namespace qmx
