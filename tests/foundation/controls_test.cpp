/*
 * Drives the grid, tree view, image list and question box through their public calls, and through
 * grabbed pixels or simulated clicks where the result shows only on screen. The grid tests mostly
 * ask for a cell's computed style, and one then confirms that painting uses the same colours.
 * Tests that click or sample cells first show the widget and wait until it is exposed, because
 * item positions are needed. For the question box, the answer is arranged before the call that
 * opens it.
 */
#include "foundation/controls/image_list_hicolor.h"
#include "foundation/controls/quill_tree_view.h"
#include "foundation/controls/widget_prompts.h"
#include "foundation/controls/zebra_grid.h"
#include "support/modal_dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// --- Zebra grid ------------------------------------------------------------------------

class ZebraGridTest : public ::testing::Test {
protected:
    // Six rows give three of each parity, and three columns leave room for static and ordinary
    // columns side by side.
    void SetUp() override
    {
        for (int r = 0; r < 6; ++r) {
            QList<QStandardItem*> row;
            for (int c = 0; c < 3; ++c)
                row.append(new QStandardItem(QStringLiteral("%1.%2").arg(r).arg(c)));
            model.appendRow(row);
        }
        grid.setModel(&model);
    }

    // The option the view hands the delegate for an unselected or selected cell.
    QStyleOptionViewItem option(bool selected = false) const
    {
        // Built by hand so that styles can be checked without painting. The state includes
        // State_Active because base() and highlight() read the Active colour group.
        QStyleOptionViewItem opt;
        opt.palette = grid.palette();
        opt.font = grid.font();
        opt.state = QStyle::State_Enabled | QStyle::State_Active;
        if (selected)
            opt.state |= QStyle::State_Selected;
        return opt;
    }

    QColor background(int row, int column, bool selected = false) const
    {
        return grid.cellStyle(option(selected), model.index(row, column)).background;
    }

    QColor base() const { return grid.palette().color(QPalette::Active, QPalette::Base); }
    QColor highlight() const { return grid.palette().color(QPalette::Active, QPalette::Highlight); }

    // Declared before the grid, so it is destroyed after it and the view never holds a dead model.
    QStandardItemModel model;
    TQuillZebraGRID grid;
};

TEST_F(ZebraGridTest, Defaults)
{
    EXPECT_TRUE(grid.Zebra());
    EXPECT_EQ(grid.ZebraColor(), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(grid.ZebraFontColor(), grid.palette().color(QPalette::Text));
    EXPECT_FALSE(grid.ZebraColorStatics());
    EXPECT_EQ(grid.ZebraStaticCOunt(), 1);
}

// Rows count from zero, so rows 1, 3 and 5 are coloured. Switching zebra off must bring them back
// to the base colour.
TEST_F(ZebraGridTest, OddRowsTakeTheZebraColours)
{
    grid.setZebraFontColor(Qt::darkBlue);
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const TQuillZebraGRID::CellStyle style = grid.cellStyle(option(), model.index(row, 1));
        EXPECT_EQ(style.background, row % 2 ? grid.ZebraColor() : base());
        EXPECT_EQ(style.text, row % 2 ? QColor(Qt::darkBlue) : grid.palette().color(QPalette::Text));
    }
    grid.setZebra(false);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(background(row, 1), base()) << row;
}

// Row 3 is odd and current. With two static columns, columns 0 and 1 take the highlight, while
// column 2 keeps the zebra colour. Row 2 is not current, so its static column stays plain.
TEST_F(ZebraGridTest, StaticColumnsOfTheCurrentRowAreHighlighted)
{
    grid.setZebraColorStatics(true);
    grid.setZebraStaticCOunt(2);
    grid.setCurrentIndex(model.index(3, 2));
    EXPECT_EQ(background(3, 0), highlight());
    EXPECT_EQ(background(3, 1), highlight());
    EXPECT_EQ(background(3, 2), grid.ZebraColor());
    EXPECT_EQ(background(2, 0), base());

    grid.setZebraColorStatics(false);
    EXPECT_EQ(background(3, 0), grid.ZebraColor());
}

// The per-cell hook overrides zebra and selection colours, but without zebra colouring the
// selection wins.
TEST_F(ZebraGridTest, CellHookAndSelection)
{
    // The hook receives a style that is already filled in and changes it in place. Cells it leaves
    // alone, such as those in column 0, keep their computed colours.
    grid.setOnCellColors([](const QModelIndex& cell, TQuillZebraGRID::CellStyle& style) {
        if (cell.column() == 1) {
            style.background = Qt::red;
            style.font.setBold(true);
        }
    });
    EXPECT_EQ(background(1, 1), QColor(Qt::red));
    EXPECT_TRUE(grid.cellStyle(option(), model.index(1, 1)).font.bold());
    EXPECT_EQ(background(1, 0), grid.ZebraColor());
    EXPECT_EQ(background(2, 1, true), QColor(Qt::red));
    EXPECT_EQ(background(2, 0, true), highlight());

    // Cell (2, 1) tells the two orders apart: selected, it was red with zebra on and is now
    // highlighted, though the hook still colours it when it is not selected.
    grid.setZebra(false);
    EXPECT_EQ(background(2, 1), QColor(Qt::red));
    EXPECT_EQ(background(2, 1, true), highlight());
}

// The painted grid: sample each row's cell away from its text and grid line.
TEST_F(ZebraGridTest, PaintedRowsAlternate)
{
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // A selected cell would be painted in the highlight colour and spoil the comparison with the
    // plain row colours.
    grid.clearSelection();
    const QImage shot = grid.viewport()->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const QRect cell = grid.visualRect(model.index(row, 2));
        const QColor painted = shot.pixelColor(cell.right() - 3, cell.center().y());
        EXPECT_EQ(painted, row % 2 ? grid.ZebraColor() : base());
    }
}

// Model columns 0, 1 and 2 must reach the hook as 1, 2 and 3, each with the rectangle of its own
// header section.
TEST_F(ZebraGridTest, TitleHookGetsDataColumnsFromOne)
{
    QList<std::pair<int, QRect>> drawn;
    grid.setOnDrawTitle([&](QPainter& painter, int column, const QRect& rect) {
        drawn.append({column, rect});
        if (column == 2)
            TQuillZebraGRID::PaintArrowDown(painter, rect);
    });
    grid.resize(400, 300);
    // grab() renders the header into an image, which runs the hook without the window being shown.
    const QImage shot = grid.horizontalHeader()->viewport()->grab().toImage();

    QHeaderView* header = grid.horizontalHeader();
    // Checked before the list is indexed. Exactly three entries also means that no title was drawn
    // twice in one grab.
    ASSERT_EQ(drawn.size(), 3);
    for (int logical = 0; logical < 3; ++logical) {
        EXPECT_EQ(drawn[logical].first, logical + 1);
        EXPECT_EQ(drawn[logical].second.left(), header->sectionViewportPosition(logical));
        EXPECT_EQ(drawn[logical].second.width(), header->sectionSize(logical));
    }
    // The down arrow's grey top edge inside the second title.
    const QRect second = drawn[1].second;
    // This edge is one pixel past the section, since QRect::right() would give x + width - 1. The
    // arrow offsets in the cases further down count from the same edge.
    const int right = second.x() + second.width();
    EXPECT_EQ(shot.pixelColor(right - 6, second.top() + 5), QColor(0x80, 0x80, 0x80));
}

// --- Sort arrows -----------------------------------------------------------------------

struct ArrowCase {
    const char* label;
    // A plain function pointer is enough because the arrow painters are called without a grid.
    void (*paint)(QPainter&, const QRect&);
    // Offsets from (right, top) that must be grey, and that must be white.
    QList<QPoint> grey;
    QList<QPoint> white;
};

// Runs the same pixel checks for both arrow directions, on a bare image with no widget involved.
class SortArrowTest : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(SortArrowTest, DrawsAtTheRightEdgeAndKeepsThePen)
{
    const ArrowCase& c = GetParam();
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QRect cell(100, 20, 50, 18);  // right edge 150, top 20
    QPainter painter(&image);
    // A thick blue pen is easy to tell from the arrow's own grey and white, so the test notices if
    // the painter fails to restore it or draws with it.
    painter.setPen(QPen(Qt::blue, 3));
    c.paint(painter, cell);
    EXPECT_EQ(painter.pen(), QPen(Qt::blue, 3));
    // Painting has to be finished before the image's pixels are read.
    painter.end();

    const QColor grey(0x80, 0x80, 0x80);
    for (const QPoint& d : c.grey)
        EXPECT_EQ(image.pixelColor(150 + d.x(), 20 + d.y()), grey) << d.x() << "," << d.y();
    for (const QPoint& d : c.white)
        EXPECT_EQ(image.pixelColor(150 + d.x(), 20 + d.y()), QColor(Qt::white)) << d.x() << "," << d.y();
    // Nothing outside the arrow's box.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The box covers offsets -10 to -3 from the right edge and 5 to 11 from the top: 150 -
            // 10 = 140, 150 - 3 = 147, 20 + 5 = 25 and 20 + 11 = 31.
            const bool inBox = x >= 140 && x <= 147 && y >= 25 && y <= 31;
            if (!inBox) {
                // ASSERT stops at the first stray pixel. EXPECT could report thousands of them
                // from a 200 by 60 image.
                ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, SortArrowTest,
    ::testing::Values(
        // Up: grey left flank rising to the tip, white right flank and white base.
        ArrowCase{"Up", &TQuillZebraGRID::PaintArrowUp, {{-7, 5}, {-9, 9}},
                  {{-6, 5}, {-3, 11}, {-5, 11}, {-8, 11}}},
        // Down: grey top and left flank, white right flank.
        ArrowCase{"Down", &TQuillZebraGRID::PaintArrowDown, {{-5, 5}, {-8, 5}, {-10, 5}, {-7, 11}},
                  {{-6, 11}, {-4, 7}}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Tree view -------------------------------------------------------------------------

struct RightClickCase {
    const char* label;
    bool rightClickSelect;
    bool onItem;          // else on empty space below the items
    bool expectSelected;  // the clicked item ends up current and selected
};

// Shows two top-level items, the second with one child. The first is made current, so a click that
// selects another item is visible as a change.
class QuillTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passing the parent to the constructor inserts the item and gives the tree ownership, so
        // these pointers are never deleted here.
        first = new QTreeWidgetItem(&tree, {QStringLiteral("Tables")});
        second = new QTreeWidgetItem(&tree, {QStringLiteral("Mappings")});
        child = new QTreeWidgetItem(second, {QStringLiteral("Items")});
        tree.expandAll();
        tree.resize(300, 300);
        tree.show();
        // A failed ASSERT in SetUp keeps the test body from running, so no click is sent to a tree
        // without a layout.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.setCurrentItem(first);
    }

    TQuillTreeView tree;
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* second = nullptr;
    QTreeWidgetItem* child = nullptr;
};

// WithParamInterface adds the parameters to the existing fixture, which stays usable for the plain
// TEST_F below.
class QuillTreeViewRightClickTest : public QuillTreeViewTest,
                                    public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(QuillTreeViewRightClickTest, RightClickSelectsOnlyWhenAsked)
{
    const RightClickCase& c = GetParam();
    tree.setRightClickSelect(c.rightClickSelect);
    QSignalSpy rightClicks(&tree, &TQuillTreeView::OnRightClick);
    // Both points are in viewport coordinates, which is why the click goes to the viewport and not
    // to the tree itself.
    const QPoint where = c.onItem ? tree.visualItemRect(child).center() : QPoint(10, 290);

    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, where);

    // The signal is expected once in every case, whether or not the click selects anything.
    EXPECT_EQ(rightClicks.count(), 1);
    QTreeWidgetItem* expected = c.expectSelected ? child : first;
    EXPECT_EQ(tree.currentItem(), expected);
    // Comparing the whole list also shows that the former selection was replaced and not extended.
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, QuillTreeViewRightClickTest,
                         ::testing::Values(RightClickCase{"SelectOnItem", true, true, true},
                                           RightClickCase{"NoSelectOnItem", false, true, false},
                                           RightClickCase{"SelectOnEmptySpace", true, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(QuillTreeViewTest, LeftClickKeepsTheUsualHandling)
{
    QSignalSpy rightClicks(&tree, &TQuillTreeView::OnRightClick);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(second).center());
    EXPECT_EQ(tree.currentItem(), second);
    EXPECT_EQ(rightClicks.count(), 0);
}

// The model views (the mapping tree) take the same rule as the tree control.
TEST(SelectNodeAtTest, APointOnANodeMakesItCurrentAndEmptySpaceChangesNothing)
{
    QStandardItemModel model;
    auto* tables = new QStandardItem(QStringLiteral("Tables"));
    auto* items = new QStandardItem(QStringLiteral("Items"));
    tables->appendRow(items);
    model.appendRow(tables);
    QTreeView view;
    view.setModel(&model);
    view.expandAll();
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(tables->index());

    // The empty point is tried while "Tables" is current, so both clearing the current index and
    // moving it would be noticed.
    selectNodeAt(view, QPoint(10, 290));
    EXPECT_EQ(view.currentIndex(), tables->index());

    selectNodeAt(view, view.visualRect(items->index()).center());
    EXPECT_EQ(view.currentIndex(), items->index());
    // Current index and selection are separate states in Qt, so both are checked.
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{items->index()});
}

// --- Image list ------------------------------------------------------------------------

TEST(ImageListHiColorTest, EveryImageBecomesArgb32OfTheListSize)
{
    TQuillImageListHiColor images(QSize(16, 16));
    QSignalSpy changes(&images, &TQuillImageListHiColor::changed);

    QImage opaque(16, 16, QImage::Format_RGB888);
    opaque.fill(QColor(10, 20, 30));
    QImage mono(16, 16, QImage::Format_Mono);
    mono.fill(1);
    QImage large(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Alpha 128 must survive both the scaling to 16 by 16 and the change from premultiplied to
    // plain ARGB.
    large.fill(QColor(200, 0, 0, 128));

    EXPECT_EQ(images.add(opaque), 0);
    EXPECT_EQ(images.add(mono), 1);
    EXPECT_EQ(images.add(large), 2);
    EXPECT_EQ(images.count(), 3);
    // One signal for each image added.
    EXPECT_EQ(changes.count(), 3);
    for (int i = 0; i < images.count(); ++i) {
        EXPECT_EQ(images.image(i).format(), QImage::Format_ARGB32) << i;
        EXPECT_EQ(images.image(i).size(), QSize(16, 16)) << i;
    }
    EXPECT_EQ(images.image(0).pixel(3, 3), qRgba(10, 20, 30, 255));
    EXPECT_EQ(qAlpha(images.image(2).pixel(8, 8)), 128);
}

// Fitting 32 by 16 into a 16 pixel square with its aspect kept gives 16 by 8, centred on rows 4 to
// 11. Row 8 is therefore green, while rows 1 and 14 fall in the transparent bands.
TEST(ImageListHiColorTest, OtherAspectIsCentredOnTransparent)
{
    TQuillImageListHiColor images(QSize(16, 16));
    QImage wide(32, 16, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QImage fitted = images.image(images.add(wide));
    EXPECT_EQ(qAlpha(fitted.pixel(8, 1)), 0);
    EXPECT_EQ(fitted.pixel(8, 8), qRgba(0, 255, 0, 255));
    EXPECT_EQ(qAlpha(fitted.pixel(8, 14)), 0);
}

// The single blue pixel shows that only the mask colour is cleared and that other pixels stay
// opaque.
TEST(ImageListHiColorTest, MaskColourBecomesTransparent)
{
    TQuillImageListHiColor images(QSize(16, 16));
    QImage bitmap(16, 16, QImage::Format_RGB32);
    bitmap.fill(Qt::magenta);
    bitmap.setPixelColor(5, 5, Qt::blue);
    const QImage masked = images.image(images.addMasked(bitmap, Qt::magenta));
    EXPECT_EQ(masked.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);
    EXPECT_EQ(masked.pixel(5, 5), qRgba(0, 0, 255, 255));
}

// With one image in the list, only index 0 is valid. Indexes on either side of it, -1 and 1, give
// a null icon and not an error.
TEST(ImageListHiColorTest, IconsByIndex)
{
    TQuillImageListHiColor images(QSize(16, 16));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    images.add(image);
    EXPECT_FALSE(images.icon(0).isNull());
    EXPECT_TRUE(images.icon(-1).isNull());
    EXPECT_TRUE(images.icon(1).isNull());
    EXPECT_TRUE(images.image(1).isNull());

    // The spy is created after the add, so the one signal it counts comes from clear().
    QSignalSpy changes(&images, &TQuillImageListHiColor::changed);
    images.clear();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(images.icon(0).isNull());
}

struct QuestionCase {
    const char* label;
    // Runs while the box is open and has to close it, or askYesNo would not return.
    std::function<void(QMessageBox&)> answer;
    bool yes;
};

class WidgetPromptsQuestionTest : public ::testing::TestWithParam<QuestionCase> {};

// Only the Yes button answers Yes; No is the default, and closing the box is No too.
TEST_P(WidgetPromptsQuestionTest, OnlyYesAnswersYes)
{
    QString shownText;
    // Arranged before askYesNo, which blocks until the box is closed. The title and text are
    // copied before the answer is given, while the box is still open.
    test::answerNextDialog<QMessageBox>([&](QMessageBox& box) {
        shownText = box.windowTitle() + QLatin1Char('|') + box.text();
        GetParam().answer(box);
    });
    WidgetPrompts prompts;
    EXPECT_EQ(prompts.askYesNo(QStringLiteral("Confirm"), QStringLiteral("Really?")), GetParam().yes);
    EXPECT_EQ(shownText, QStringLiteral("Confirm|Really?"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WidgetPromptsQuestionTest,
    ::testing::Values(
        QuestionCase{"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
        QuestionCase{"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
        QuestionCase{"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        QuestionCase{"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qmx
