/*
 * Runs the archiver dialog on real folders in a temporary directory, then the query for active
 * pictures and the preview window. The archiver fixture turns pairs of prefix and folder into a
 * profile table, which initialize reduces to a list of existing folders; the button then compares
 * their files with the active names and moves or lists pictures. Database state, active names and
 * the folder choice come in through callbacks, and messages end up in the recording prompts, so no
 * window waits for an answer. initialize has to succeed before the button is used.
 */
#include "ui/frm_image_archiver.h"

#include "images/image_directory.h"
#include "images/image_resizer.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "support/recording_prompts.h"
#include "ui/frm_picture_preview.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Creates the file or replaces its content; the QFile destructor closes it and so flushes the
// bytes before the caller goes on.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList filesIn(const QString& folder)
{
    // Subfolders such as Archived are left out, and the sort by name is case-sensitive, so C.JPG
    // comes before a.jpg in the expected lists.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

class ImageArchiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing slash matters twice: file names are simply appended to these strings, and
        // Directories() is expected to give back the same text.
        main = dir.filePath(QStringLiteral("Main")) + QLatin1Char('/');
        back = dir.filePath(QStringLiteral("Back")) + QLatin1Char('/');
        QDir().mkpath(main);
        QDir().mkpath(back);
    }
    // Image profiles (prefix, folder), each with a CUSTOM directory.
    QDomElement imageTable(const QList<QPair<QString, QString>>& profiles)
    {
        // Builds TABLE, DEFINITION, then a PROFILE with a PREFIX for each pair, holding a
        // DIRECTORY whose text is the folder. The document only creates the nodes; the table is
        // not appended to it and is reached through the returned element.
        QDomElement table = document.createElement(QStringLiteral("TABLE"));
        QDomElement definition = document.createElement(QStringLiteral("DEFINITION"));
        table.appendChild(definition);
        for (const auto& [prefix, folder] : profiles) {
            QDomElement profile = document.createElement(QStringLiteral("PROFILE"));
            profile.setAttribute(QStringLiteral("PREFIX"), prefix);
            QDomElement directory = document.createElement(QStringLiteral("DIRECTORY"));
            directory.setAttribute(QStringLiteral("SOURCE"), QStringLiteral("CUSTOM"));
            directory.appendChild(document.createTextNode(folder));
            profile.appendChild(directory);
            definition.appendChild(profile);
        }
        return table;
    }
    TfrmImageArchiver makeDialog(QStringList active)
    {
        // The dialog is built directly in the caller's variable, as a QDialog cannot be copied.
        // The callbacks read connected and orphanFolder when they are called, while the active
        // names are copied in.
        return TfrmImageArchiver(prompts, {.connected = [this] { return connected; },
                                           .activeImages = [active] { return active; },
                                           .browseFolder = [this](const QString& title) {
                                               browseTitles.append(title);
                                               return orphanFolder;
                                           }});
    }

    QTemporaryDir dir;
    QString main;
    QString back;
    QDomDocument document;
    test::RecordingPrompts prompts;
    PosPictureDirLookup lookup{PictureSystemFolders{}, [](const QString&) {}};
    ImagePathCache cache{[](const QString&) {}};
    // Members are constructed in the order they are declared, so lookup and cache must stand above
    // the resolver that is built from them.
    ImageDirectoryResolver resolver{lookup, cache};
    bool connected = true;
    // Left empty, it stands for a user who chooses no folder.
    QString orphanFolder;
    QStringList browseTitles;
};

TEST_F(ImageArchiverTest, CollectsTheDefaultProfilesFolderFirstAndEachFolderOnce)
{
    TfrmImageArchiver dialog(prompts, {});
    // Four profiles give two folders. The empty prefix marks the default profile, so main moves
    // ahead of back; thumb names main without its slash and is recognised as the same folder; gone
    // does not exist and is dropped, not created. No callbacks are needed for this step.
    ASSERT_TRUE(dialog.initialize(
        imageTable({{QStringLiteral("back"), back}, {QString(), main}, {QStringLiteral("thumb"), main.chopped(1)},
                    {QStringLiteral("gone"), dir.filePath(QStringLiteral("Missing"))}}),
        resolver));
    ASSERT_EQ(dialog.Directories().size(), 2);
    EXPECT_EQ(dialog.Directories()[0].folder, main);
    EXPECT_EQ(dialog.Directories()[1].folder, back);
    EXPECT_TRUE(QFileInfo(main + QStringLiteral("Archived")).isDir());
    EXPECT_TRUE(QFileInfo(back + QStringLiteral("Archived")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Missing"))));

    TfrmImageArchiver none(prompts, {});
    // With no existing folder left, initialize reports false and there is nothing to run on.
    EXPECT_FALSE(none.initialize(imageTable({{QString(), dir.filePath(QStringLiteral("Missing"))}}), resolver));
}

TEST_F(ImageArchiverTest, ArchivesUnusedPicturesAndListsTheMissingOnes)
{
    touch(main + QStringLiteral("a.jpg"));
    touch(main + QStringLiteral("C.JPG"));
    touch(back + QStringLiteral("b.jpg"));
    touch(back + QStringLiteral("d.jpg"));
    QDir().mkpath(main + QStringLiteral("sub"));
    // An archived picture of the same name is never replaced.
    QDir().mkpath(back + QStringLiteral("Archived"));
    touch(back + QStringLiteral("Archived/d.jpg"), "older");
    orphanFolder = dir.filePath(QStringLiteral("Orphans"));
    QDir().mkpath(orphanFolder);

    // The active name c.jpg matches the file C.JPG, so upper and lower case do not count and the
    // file stays in main. Of the four pictures only d.jpg is unused.
    TfrmImageArchiver dialog = makeDialog({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    ASSERT_TRUE(dialog.initialize(imageTable({{QStringLiteral("back"), back}, {QString(), main}}), resolver));
    // Clicks the real button, which also covers its connection to Button1Click; the tests below
    // call the method directly.
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();

    EXPECT_EQ(filesIn(main), (QStringList{QStringLiteral("C.JPG"), QStringLiteral("a.jpg")}));
    EXPECT_EQ(filesIn(back), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("d.jpg")}));
    QFile kept(back + QStringLiteral("Archived/d.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "older");
    EXPECT_TRUE(QFileInfo(main + QStringLiteral("sub")).isDir());

    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Operation Complete"));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Operation Completed:\n\n3 active images\n1 images archived\n1 orphaned. "));
    EXPECT_EQ(browseTitles, QStringList{QStringLiteral("Select directory where to save orphanlist")});
    QFile orphans(orphanFolder + QStringLiteral("/orphaned.sql"));
    ASSERT_TRUE(orphans.open(QIODevice::ReadOnly));
    // b.jpg is active but lies in back and not in main, the default folder, and it is the one name
    // listed; a.jpg and c.jpg are found in main.
    EXPECT_EQ(orphans.readAll(), "b.jpg\n");
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("pbOverall"))->value(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ImageArchiverTest, TheSpecCaseArchivesCAndDAndListsB)
{
    touch(main + QStringLiteral("a.jpg"));
    touch(main + QStringLiteral("c.jpg"));
    touch(back + QStringLiteral("b.jpg"));
    touch(back + QStringLiteral("d.jpg"));
    // With a.jpg and b.jpg active, c.jpg and d.jpg are unused, and each moves to the Archived
    // folder beneath its own directory: two archived.
    TfrmImageArchiver dialog = makeDialog({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    ASSERT_TRUE(dialog.initialize(imageTable({{QString(), main}, {QStringLiteral("back"), back}}), resolver));
    dialog.Button1Click();
    EXPECT_EQ(filesIn(main + QStringLiteral("Archived")), QStringList{QStringLiteral("c.jpg")});
    EXPECT_EQ(filesIn(back + QStringLiteral("Archived")), QStringList{QStringLiteral("d.jpg")});
    // value(0) yields an empty entry when nothing was shown, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(prompts.shown.value(0).text,
              QStringLiteral("Operation Completed:\n\n2 active images\n2 images archived\n1 orphaned. "));
    // No folder chosen: no list written.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("orphaned.sql"))));
}

TEST_F(ImageArchiverTest, WithoutADatabaseNothingIsArchived)
{
    touch(main + QStringLiteral("c.jpg"));
    // With an empty list of active names c.jpg would count as unused, so its staying in place
    // shows that the connection is checked first.
    connected = false;
    TfrmImageArchiver dialog = makeDialog({});
    ASSERT_TRUE(dialog.initialize(imageTable({{QString(), main}}), resolver));
    dialog.Button1Click();
    EXPECT_EQ(filesIn(main), QStringList{QStringLiteral("c.jpg")});
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
}

TEST(ReadActiveImages, TakesActiveItemsWithNamesLongerThanThreeCharacters)
{
    QTemporaryDir dir;
    db::Connection connection;
    connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("pos.db")));
    connection.open();
    db::Command command(connection);
    for (const char* sql :
         {"CREATE TABLE Item (ID INTEGER, PictureName TEXT, Inactive INTEGER)",
          "INSERT INTO Item VALUES (1,'B.jpg',0),(2,'a.jpg',0),(3,'b.JPG',0),(4,'abc',0),(5,'old.jpg',1),(6,NULL,0)"}) {
        command.setText(QString::fromLatin1(sql));
        command.execute();
    }
    // B.jpg and b.JPG become one b.jpg, since names are lower-cased, made unique and sorted. abc
    // has exactly three characters and is too short, old.jpg is inactive, and NULL has no length
    // to compare. The length function is passed in as SQL text.
    EXPECT_EQ(readActiveImages(connection, QStringLiteral("LENGTH(PictureName)")),
              (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
}

QString pictureFile(const QTemporaryDir& dir, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    image.fill(Qt::darkGreen);
    const QString path = dir.filePath(QStringLiteral("pic.jpg"));
    image.save(path, "JPEG");
    return path;
}

struct PreviewCase {
    const char* name;
    QSize picture;  // empty: a file that is no picture
    QString caption;
    bool smallWarning;
};

class PicturePreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PicturePreviewTest, ShowsThePictureAsTheProfileWouldMakeIt)
{
    QTemporaryDir dir;
    const PreviewCase& c = GetParam();
    QString file = dir.filePath(QStringLiteral("broken.jpg"));
    // A default QSize counts as empty, so the NoPicture case gets a file with a picture's
    // extension but plain text inside.
    if (c.picture.isEmpty())
        touch(file, "not a picture");
    else
        file = pictureFile(dir, c.picture);
    test::RecordingPrompts prompts;
    ImageResizer resizer([](const QString&, quint32) {}, {});
    QString askedTitle;
    QString caption;
    QSize shown;
    previewPicture(
        prompts, resizer, {dir.path(), QStringLiteral("Sample"), false},
        [&](const QString& title, const QString&, const QString&) {
            askedTitle = title;
            return file;
        },
        nullptr,
        [&](TfrmPicturePreview& preview) {
            // The window is shown first, because the check after the click that it is no longer
            // visible would otherwise prove nothing.
            preview.show();
            caption = preview.windowTitle();
            shown = preview.picture().size();
            QTest::mouseClick(preview.findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
            EXPECT_FALSE(preview.isVisible());
        });
    EXPECT_EQ(askedTitle, QStringLiteral("Select Picture"));
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(prompts.shown.size(), c.smallWarning ? 1 : 0);
    if (c.smallWarning) {
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Information"));
    }
}

// 1170x418 is halved to 585x209 to fit the width of 585. 100x40 is not enlarged but brings up the
// information message. The unreadable file gives the caption 585x417 and no message.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PicturePreviewTest,
    ::testing::Values(PreviewCase{"Large", QSize(1170, 418), QStringLiteral("Preview - 585x209"), false},
                      PreviewCase{"Small", QSize(100, 40), QStringLiteral("Preview - 100x40"), true},
                      PreviewCase{"NoPicture", QSize(), QStringLiteral("Preview - 585x417"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
