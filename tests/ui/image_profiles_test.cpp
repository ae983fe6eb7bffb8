#include "images/image_resizer.h"
#include "support/recording_prompts.h"
#include "ui/frm_advanced_img.h"
#include "ui/frm_image_profiles.h"
#include "ui/image_profiles_page.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace qmx::test {
namespace {

const QString kTables = QStringLiteral(
    "<TABLES>"
    "<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION>"
    "<PROFILE NAME=\"Default\" PREFIX=\"\" DEFAULT=\"TRUE\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\" COMPRESSION=\"50\">"
    "<DIRECTORY SOURCE=\"custom\">/pics/main/</DIRECTORY></PROFILE>"
    "<PROFILE NAME=\"Thumb\" PREFIX=\"thumb\" MAXWIDTH=\"90\" MAXHEIGHT=\"90\" COMPRESSION=\"94\">"
    "<DIRECTORY SOURCE=\"CUSTOM\">/pics/thumbs/</DIRECTORY>"
    "<WATERMARK ENABLED=\"TRUE\">Shop</WATERMARK></PROFILE>"
    "<PROFILE NAME=\"Hidden\" PREFIX=\"hidden\" CONFIGURABLE=\"FALSE\"/>"
    "<PROFILE NAME=\"Zoom\" PREFIX=\"zoom\" TYPE=\"ZOOMIFY\"/>"
    "<PROFILE NAME=\"Back\" PREFIX=\"back\"><DIRECTORY SOURCE=\"CUSTOM\">/pics/back/</DIRECTORY></PROFILE>"
    "</DEFINITION>%1</TABLE>"
    "<TABLE NAME=\"CategoryImages\" TYPE=\"IMAGE\"/><TABLE NAME=\"Product\"/>"
    "</TABLES>");
const QString kDatabaseMapping =
    QStringLiteral("<MAPPINGS><MAPPING TARGET=\"productimage_data\" SOURCE=\"Picture\"/></MAPPINGS>");

// The image page over a real table document, saved to a file as the main window saves it.
struct ImagePageWorld {
    explicit ImagePageWorld(const QString& mappings = {})
    {
        tables.setContent(kTables.arg(mappings));
        page = std::make_unique<ImageProfilesPage>(ImageProfilesEnvironment{
            tables, prompts, [](const QDomElement& profile) { return profile.firstChildElement(QStringLiteral("DIRECTORY")).text(); },
            [this] {
                ++saves;
                QFile file(tablesPath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(tables.toByteArray());
            },
            [this](const QString& marker, int thumbnails) { markers.append(marker + QString::number(thumbnails)); },
            [this](const QString& table) {
                purged.append(table);
                return true;
            },
            [] { return QDate(2024, 5, 17); }});
    }

    QString tablesPath() const { return dir.filePath(QStringLiteral("Tables.XML")); }
    QStringList savedNames() const
    {
        QFile file(tablesPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QDomDocument saved;
        saved.setContent(file.readAll());
        QStringList names;
        for (const QDomElement& profile : imageProfileElements(saved.documentElement().firstChildElement()))
            names.append(profile.attribute(QStringLiteral("NAME")));
        return names;
    }
    QDomElement profileNamed(const QString& name) const
    {
        for (const QDomElement& profile : imageProfileElements(tables.documentElement().firstChildElement()))
            if (profile.attribute(QStringLiteral("NAME")) == name)
                return profile;
        return {};
    }

    QTemporaryDir dir;
    QDomDocument tables;
    RecordingPrompts prompts;
    int saves = 0;
    QStringList markers;
    QStringList purged;
    std::unique_ptr<ImageProfilesPage> page;
    ImageResizer resizer{[](const QString&, quint32) {}, [](const QString&) {}};
};

// The page widget with a dialog that is shown, changed by the step, and closed with OK (or
// Cancel) as a user would.
struct PageUnderTest {
    using Step = std::function<void(TfrmAdvancedImg&)>;
    explicit PageUnderTest(ImagePageWorld& world)
        : widget(*world.page, world.prompts, world.resizer, {}, nullptr, [this](TfrmAdvancedImg& dialog) {
              dialog.show();
              steps.takeFirst()(dialog);
              dialog.accept();
              // A refused OK leaves the dialog open: the user then cancels.
              if (dialog.isVisible())
                  dialog.reject();
              return dialog.result();
          })
    {
    }
    void select(const QString& name)
    {
        const QList<QTreeWidgetItem*> items = widget.list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        widget.list()->setCurrentItem(items.front());
    }
    QStringList listed() const
    {
        QStringList names;
        for (int row = 0; row < widget.list()->topLevelItemCount(); ++row)
            names.append(widget.list()->topLevelItem(row)->text(0));
        return names;
    }
    void edit(const QString& name, Step step)
    {
        select(name);
        steps.append(std::move(step));
        widget.findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
    }
    void add(Step step)
    {
        steps.append(std::move(step));
        widget.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
    }

    QList<Step> steps;
    ImageProfilesPageWidget widget;
};

template <typename W>
W* control(TfrmAdvancedImg& dialog, const char* name)
{
    W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(ImageProfilesPage, ListsOnlyConfigurableStandardProfilesWithTheirLastFolder)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    EXPECT_EQ(page.listed(), (QStringList{"Default", "Thumb", "Back"}));
    EXPECT_EQ(page.widget.list()->topLevelItem(1)->text(4), QStringLiteral("thumbs"));
}

TEST(ImageProfilesPage, AChangedWidthSavesResetsTheMarkerAndPurgesTheImageCaches)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    page.edit("Back", [](TfrmAdvancedImg& dialog) { control<QSpinBox>(dialog, "intWidth")->setValue(500); });
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(world.markers, QStringList{"00"});
    EXPECT_EQ(world.purged, (QStringList{"ProductImages", "CategoryImages"}));
    EXPECT_EQ(world.profileNamed("Back").attribute(QStringLiteral("MAXWIDTH")), QStringLiteral("500"));
}

TEST(ImageProfilesPage, AChangedWatermarkTextSavesButPurgesNothing)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    page.edit("Thumb", [](TfrmAdvancedImg& dialog) { control<QLineEdit>(dialog, "txtWatermark")->setText("Other"); });
    EXPECT_EQ(world.saves, 1);
    EXPECT_EQ(world.markers, QStringList{"00"});
    EXPECT_TRUE(world.purged.isEmpty());
    EXPECT_EQ(world.profileNamed("Thumb").firstChildElement(QStringLiteral("WATERMARK")).text(), QStringLiteral("Other"));
}

TEST(ImageProfilesPage, DuplicatePrefixesAndNamesAreRefusedWithoutRegardToCase)
{
    ImagePageWorld world;
    world.profileNamed("Back").parentNode().removeChild(world.profileNamed("Back"));
    PageUnderTest page(world);
    const auto typeName = [](const QString& name) {
        return [name](TfrmAdvancedImg& dialog) {
            QLineEdit* field = control<QLineEdit>(dialog, "txtName");
            field->clear();
            field->insert(name);
        };
    };
    page.add(typeName("Back"));
    ASSERT_EQ(page.listed(), (QStringList{"Default", "Thumb", "Back"}));
    EXPECT_EQ(world.profileNamed("Back").attribute(QStringLiteral("PREFIX")), QStringLiteral("back"));
    // A new profile is a changed configuration from the start.
    EXPECT_EQ(world.purged.size(), 2);

    page.add(typeName("back"));
    ASSERT_EQ(world.prompts.shown.size(), 1);
    EXPECT_EQ(world.prompts.shown[0].caption, QStringLiteral("Duplicate Prefix Name"));
    EXPECT_EQ(world.prompts.shown[0].kind, PromptKind::Question);

    page.edit("Back", [](TfrmAdvancedImg& dialog) { control<QLineEdit>(dialog, "txtName")->setText("BACK"); });
    ASSERT_EQ(world.prompts.shown.size(), 2);
    EXPECT_EQ(world.prompts.shown[1].caption, QStringLiteral("Duplicate Profile Name"));
    EXPECT_EQ(world.prompts.shown[1].kind, PromptKind::Question);
    EXPECT_EQ(page.listed(), (QStringList{"Default", "Thumb", "Back"}));
    EXPECT_EQ(world.saves, 1);
}

TEST(ImageProfilesPage, TheNameAndPrefixFieldsTakeTheEditingKeysButOnlyTheirCharacters)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    page.edit("Back", [](TfrmAdvancedImg& dialog) {
        // The name, once edited, gives the prefix its text: the prefix goes first.
        for (const char* name : {"txtPrefix", "txtName"}) {
            QLineEdit* field = control<QLineEdit>(dialog, name);
            field->setCursorPosition(0);
            // X11 gives Delete the text 0x7f, which no name may hold but which deletes.
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Exclam, QStringLiteral("!"), Qt::NoModifier);
            EXPECT_EQ(field->text(), QStringLiteral("ack")) << name;
        }
    });
    EXPECT_TRUE(world.prompts.shown.isEmpty());
    EXPECT_EQ(world.profileNamed("ack").attribute(QStringLiteral("PREFIX")), QStringLiteral("ack"));
}

TEST(ImageProfilesPage, TheSliderShowsStoredCompressionWithinItsBounds)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    const auto expectSlider = [](int value, int maximum) {
        return [value, maximum](TfrmAdvancedImg& dialog) {
            QSlider* slider = control<QSlider>(dialog, "trkCompression");
            EXPECT_EQ(slider->value(), value);
            EXPECT_EQ(slider->maximum(), maximum);
        };
    };
    page.edit("Default", expectSlider(88, 92));
    page.edit("Thumb", expectSlider(94, 95));
    // Opening and closing a profile unchanged purges nothing.
    EXPECT_TRUE(world.purged.isEmpty());
}

struct DatabaseAddCase {
    QStringList prefixes;
    bool addEnabled;
};

class DatabasePictureAdd : public testing::TestWithParam<DatabaseAddCase> {};

TEST_P(DatabasePictureAdd, OnlyTheMainThumbnailAndEnlargedCopiesCanBeAdded)
{
    ImagePageWorld world(kDatabaseMapping);
    QList<ImageProfileRow> rows;
    for (const QString& prefix : GetParam().prefixes)
        rows.append({{}, prefix, prefix, 0, 0, {}, true});
    EXPECT_EQ(world.page->addEnabled(rows), GetParam().addEnabled) << GetParam().prefixes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Prefixes, DatabasePictureAdd,
                         testing::Values(DatabaseAddCase{{"", "thumb"}, true}, DatabaseAddCase{{"", "thumb", "large"}, false},
                                         DatabaseAddCase{{"", "back"}, false}, DatabaseAddCase{{"", ""}, false},
                                         DatabaseAddCase{{"LARGE"}, true}));

TEST(ImageProfilesPage, ANewProfileForDatabasePicturesIsTheEnlargedOneWithNameAndPrefixLocked)
{
    ImagePageWorld world(kDatabaseMapping);
    world.profileNamed("Back").parentNode().removeChild(world.profileNamed("Back"));
    PageUnderTest page(world);
    page.add([](TfrmAdvancedImg& dialog) {
        EXPECT_FALSE(control<QLineEdit>(dialog, "txtName")->isEnabled());
        EXPECT_FALSE(control<QLineEdit>(dialog, "txtPrefix")->isEnabled());
        EXPECT_FALSE(control<QWidget>(dialog, "pnlFolder")->isVisible());
    });
    EXPECT_EQ(world.profileNamed("Large").attribute(QStringLiteral("PREFIX")), QStringLiteral("large"));
}

TEST(ImageProfilesPage, DroppingTheThirdRowOnTheFirstMakesItTheFirstProfile)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    page.select("Back");
    QTreeWidget* list = page.widget.list();
    page.widget.lstCopiesDragDrop(list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_EQ(world.savedNames(), (QStringList{"Back", "Default", "Thumb", "Hidden", "Zoom"}));
    EXPECT_EQ(page.listed(), (QStringList{"Back", "Default", "Thumb"}));
    EXPECT_EQ(world.purged, (QStringList{"ProductImages", "CategoryImages"}));
}

TEST(ImageProfilesPage, ADefaultProfileIsNeverDeletedAnotherAfterYes)
{
    ImagePageWorld world;
    PageUnderTest page(world);
    EXPECT_FALSE(world.page->btnDeleteClick(world.profileNamed("Default")));
    ASSERT_EQ(world.prompts.shown.size(), 1);
    EXPECT_EQ(world.prompts.shown[0].caption, QStringLiteral("Cannot Delete"));
    EXPECT_TRUE(world.prompts.questions.isEmpty());

    page.select("Thumb");
    world.prompts.replies = {PromptAnswer::No, PromptAnswer::Yes};
    page.widget.btnDeleteClick();
    EXPECT_EQ(page.listed(), (QStringList{"Default", "Thumb", "Back"}));
    page.widget.btnDeleteClick();
    EXPECT_EQ(page.listed(), (QStringList{"Default", "Back"}));
    EXPECT_EQ(world.savedNames(), (QStringList{"Default", "Hidden", "Zoom", "Back"}));
    EXPECT_EQ(world.markers, QStringList{"00"});
    EXPECT_TRUE(world.purged.isEmpty());
}

}  // namespace
}  // namespace qmx::test
