// The Fix Orders dialog driven offscreen on real inboxes: it connects through the stored
// connection string of the owner's application name, lists the waiting orders, edits and
// exports them.
#include "ui/frm_fix_orders_main.h"

#include "common/keys.h"
#include "dao/wizard/database_configuration_ui.h"
#include "pos_world.h"
#include "support/mariadb_server.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"
#include "ui/frm_fix_order_edit_order_xml.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace qmx {
namespace {

// The owner's wizard in shownDialog and the wizard of the dialog under test both take this name.
// The connection string is saved and looked up under it, so with two different names the dialog
// would find nothing stored.
const QString kApp = QStringLiteral("Fix Orders Test");

// The user gives up every configuration window.
class GivingUpConfigurationUi : public DatabaseConfigurationUi {
public:
    // None of these four methods opens a window or waits for a person, so a test cannot hang on
    // the configuration.
    WizardResult runWizard(const WizardRequest&, QWidget*) override { return {}; }
    std::optional<QString> runDataLink(const QString&, QWidget*) override { return std::nullopt; }
    void runSetup(TQuillDBWizard&, QWidget*) override {}
    bool confirm(PromptKind, const QString&, const QString&, QWidget*) override { return false; }
};

// One line without blanks between the elements, whereas the editor shows XML indented. That lets a
// test tell a text that was written back from one left alone: an untouched order still equals this
// string.
const QString kOrderXml = QStringLiteral("<Order><Item><Code>B-1</Code></Item></Order>");

// Holds the inbox database, the stored settings and the recorded prompts of one test. The calls go
// openInbox, importOrder, shownDialog, editRow; the list is read when the dialog is shown, so
// orders must be in the table before that.
class FixOrdersDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registry.isValid());
        // QSettings::setPath works for the whole process and does not reach QSettings objects that
        // already exist, so it runs before a wizard is made. The folder is new for each test, so
        // no test finds a string saved by another.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, registry.path());
    }

    void openInbox(test::PosBackend backend)
    {
        pos = std::make_unique<test::PosWorld>(backend);
        // The two statements differ in the syntax for a self-numbering key and in the character
        // set. A column added to one has to be added to the other, or the two backends no longer
        // run the same test.
        pos->exec(backend == test::PosBackend::SQLite
                      ? QStringLiteral("CREATE TABLE Exchange (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "Comment varchar(100), Data text, ProcessorCode varchar(20), "
                                       "DateCreated datetime, LastUpdated datetime, Status int)")
                      : QStringLiteral("CREATE TABLE Exchange (ID INT AUTO_INCREMENT PRIMARY KEY, "
                                       "Comment varchar(100), Data text, ProcessorCode varchar(20), "
                                       "DateCreated datetime, LastUpdated datetime, Status int) "
                                       "DEFAULT CHARSET=utf8mb4"));
        // The dao was built together with the world, before Exchange existed, so the reload has to
        // follow the CREATE TABLE.
        pos->world->dao.reloadTables();
    }

    void importOrder(const QString& number, const QString& xml)
    {
        TQuillmartWebOrder order;
        order.Number = number;
        order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
        order.UTCDate = order.Date;
        order.Data = xml;
        // ASSERT_TRUE returns from this helper only; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(pos->world->dao.insertWebOrder(order));
    }

    // The dialog as the main window makes it: its wizard reads the owner's stored string.
    std::unique_ptr<TfrmFixOrdersMain> makeDialog()
    {
        // The dialog works with members of the fixture, and its last argument counts in ends how
        // often it asks for the program to end.
        auto dialog = std::make_unique<TfrmFixOrdersMain>(prompts, ui, keys, exportFolder.path(), [this] { ++ends; });
        // The name must be set before show(), because showing the dialog is what makes it look for
        // a connection.
        dialog->DBWizard().SetAppName(kApp);
        return dialog;
    }

    std::unique_ptr<TfrmFixOrdersMain> shownDialog()
    {
        // A separate connection and wizard play the owner's part: they save the connection string
        // of pos, and the dialog then finds it by itself. Both wizards use the same keys object.
        // The save has to come before show().
        TQuillDBConnection owner;
        GivingUpConfigurationUi ownerUi;
        TQuillDBWizard ownerWizard(owner, ownerUi, keys);
        ownerWizard.SetAppName(kApp);
        EXPECT_TRUE(ownerWizard.SaveConnectionString(pos->connection.connectionString()));
        auto dialog = makeDialog();
        dialog->show();
        EXPECT_TRUE(dialog->DBConnection().isOpen());
        return dialog;
    }

    static QTableView* grid(TfrmFixOrdersMain& dialog) { return dialog.findChild<QTableView*>(QStringLiteral("grdOrders")); }
    static QString cell(TfrmFixOrdersMain& dialog, int row, int column)
    {
        return grid(dialog)->model()->index(row, column).data().toString();
    }

    // Double-clicks the row and lets the editor be worked while it is shown modally.
    void editRow(TfrmFixOrdersMain& dialog, int row, const std::function<void(TfrmFixOrderEditOrderXML&)>& work)
    {
        bool worked = false;
        // The doubleClicked signal below does not return until the modal editor is closed, so the
        // work is queued first and runs inside the editor's own event loop. The captures by
        // reference stay valid because this function is still waiting there.
        QTimer::singleShot(0, &dialog, [&] {
            auto* editor = qobject_cast<TfrmFixOrderEditOrderXML*>(QApplication::activeModalWidget());
            // A failed ASSERT leaves only the lambda, so worked stays false and the check at the
            // end of editRow fails as well.
            ASSERT_NE(editor, nullptr);
            worked = true;
            work(*editor);
            // A Cancel keeps it open; the test's last word is always to give up.
            if (editor->isVisible()) {
                // Closing an edited text asks a question. With No as the answer the editor closes
                // without saving; if it stayed open, the modal loop would not end and the test
                // would hang.
                prompts.replies = {PromptAnswer::No};
                editor->close();
            }
        });
        QTableView* view = grid(dialog);
        Q_EMIT view->doubleClicked(view->model()->index(row, 1));
        EXPECT_TRUE(worked);
    }

    static QPlainTextEdit* memo(TfrmFixOrderEditOrderXML& editor)
    {
        return editor.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    }

    QString storedXml(const QString& number)
    {
        // Reads through the session of the fixture and not through the dialog's connection, so the
        // result is what really reached the database.
        return pos->session.open(QStringLiteral("SELECT Data FROM Exchange WHERE Comment = '%1'").arg(number), {})
            .field(0, QStringLiteral("Data"))
            .asString();
    }

    QTemporaryDir registry{test::testHome() + QStringLiteral("/fixorders-XXXXXX")};
    QTemporaryDir exportFolder;
    Keys keys{{{Keys::WizardKeyText, QStringLiteral("a key text of the tests")}}};
    test::RecordingPrompts prompts;
    GivingUpConfigurationUi ui;
    std::unique_ptr<test::PosWorld> pos;
    int ends = 0;
};

// Joins the fixture with a backend parameter, so one test body runs on both databases while the
// plain TEST_F cases stay on SQLite.
class FixOrdersOnBackend : public FixOrdersDialogTest, public ::testing::WithParamInterface<test::PosBackend> {};

TEST_P(FixOrdersOnBackend, AStuckOrderIsEditedBackIntoTheInboxAndExported)
{
    // Checked before openInbox and for the MariaDB run alone, so the SQLite run does not depend on
    // a server.
    if (GetParam() == test::PosBackend::MariaDB)
        QMX_REQUIRE_MARIADB();
    openInbox(GetParam());
    importOrder(QStringLiteral("W-7"), QStringLiteral("<Order><Code>BROKEN</Code></Order>"));
    importOrder(QStringLiteral("W-8"), kOrderXml);
    auto dialog = shownDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quillmart Fix Orders"));
    ASSERT_EQ(grid(*dialog)->model()->rowCount(), 2);
    // Both orders carry the same date, and W-7 was inserted first, so row 0 shows the newer
    // insert. The edit and the export below therefore address W-7 as row 1.
    EXPECT_EQ(cell(*dialog, 0, 1), QStringLiteral("W-8"));
    EXPECT_EQ(cell(*dialog, 1, 1), QStringLiteral("W-7"));

    editRow(*dialog, 1, [&](TfrmFixOrderEditOrderXML& editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Editing W-7"));
        EXPECT_EQ(memo(editor)->toPlainText(), QStringLiteral("<Order>\n  <Code>BROKEN</Code>\n</Order>\n"));
        // Typing over a full selection replaces the whole indented text, so the stored result can
        // be compared exactly with what was typed.
        memo(editor)->selectAll();
        QTest::keyClicks(memo(editor), QStringLiteral("<Order><Code>B-7</Code></Order>"));
        prompts.replies = {PromptAnswer::Yes};
        editor.close();
    });
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(prompts.questions[0].text, QStringLiteral("Save Changes for W-7 to database?"));
    EXPECT_EQ(storedXml(QStringLiteral("W-7")), QStringLiteral("<Order><Code>B-7</Code></Order>"));
    // Still waiting, so the POS takes it up again.
    EXPECT_EQ(grid(*dialog)->model()->rowCount(), 2);

    grid(*dialog)->selectRow(1);
    dialog->findChild<QAction*>(QStringLiteral("ExportXML1"))->trigger();
    QFile exported(QDir(exportFolder.path()).filePath(QStringLiteral("W-7.xml")));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(exported.readAll()), QStringLiteral("<Order><Code>B-7</Code></Order>"));
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_EQ(prompts.shown.last().text, QStringLiteral("Exported to: ") + QDir::toNativeSeparators(exported.fileName()));
    EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FixOrdersOnBackend,
                         ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             // Names the runs SQLite and MariaDB instead of 0 and 1; GoogleTest
                             // accepts only letters, digits and underscores here.
                             return std::string(info.param == test::PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

// How the editor is closed decides what the inbox keeps.
struct CloseCase {
    const char* name;
    bool type;
    // Answers in the order the questions come; an empty list belongs to a case that must not ask.
    QList<PromptAnswer> replies;
    int questions;
    bool saved;
};

class FixOrdersEditorClose : public FixOrdersDialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FixOrdersEditorClose, KeepsOrDiscardsTheEdit)
{
    const CloseCase& c = GetParam();
    openInbox(test::PosBackend::SQLite);
    importOrder(QStringLiteral("W-1"), kOrderXml);
    auto dialog = shownDialog();
    // In CancelThenYes the first close takes Cancel and the editor stays visible, the second takes
    // Yes and saves: two questions. The editor is then hidden, so editRow does not add its own No.
    editRow(*dialog, 0, [&](TfrmFixOrderEditOrderXML& editor) {
        if (c.type)
            QTest::keyClicks(memo(editor), QStringLiteral("<!-- checked -->"));
        prompts.replies = c.replies;
        editor.close();
        // A Cancel keeps the editor open; closing again asks again.
        if (editor.isVisible())
            editor.close();
    });
    EXPECT_EQ(prompts.questions.size(), c.questions);
    const QString stored = storedXml(QStringLiteral("W-1"));
    // The comment is typed in front of the indented text, and a save keeps that layout. Without
    // typing, the layout alone does not count as a change, so the stored line stays as it was.
    if (c.saved)
        EXPECT_TRUE(stored.startsWith(QStringLiteral("<!-- checked --><Order>\n  <Item>"))) << stored.toStdString();
    else
        EXPECT_EQ(stored, kOrderXml);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, FixOrdersEditorClose,
    ::testing::Values(CloseCase{"UntouchedDropsTheLayout", false, {}, 0, false},
                      CloseCase{"TypedAndNo", true, {PromptAnswer::No}, 1, false},
                      CloseCase{"TypedAndYes", true, {PromptAnswer::Yes}, 1, true},
                      CloseCase{"CancelThenYes", true, {PromptAnswer::Cancel, PromptAnswer::Yes}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixOrdersDialogTest, XmlThatDoesNotParseIsShownAsStoredWithAClearMessage)
{
    openInbox(test::PosBackend::SQLite);
    // Item is closed by the end tag of Order, so the parser rejects it and there is no layout to
    // show.
    const QString broken = QStringLiteral("<Order><Item>B-1</Order>");
    importOrder(QStringLiteral("W-9"), broken);
    auto dialog = shownDialog();
    editRow(*dialog, 0, [&](TfrmFixOrderEditOrderXML& editor) {
        EXPECT_EQ(memo(editor)->toPlainText(), broken);
        EXPECT_FALSE(editor.modified());
    });
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Warning);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("The XML of order W-9 does not parse: ")))
        << prompts.shown[0].text.toStdString();
    EXPECT_EQ(storedXml(QStringLiteral("W-9")), broken);
}

TEST_F(FixOrdersDialogTest, AnEmptyInboxShowsNothingAndExportsNothing)
{
    openInbox(test::PosBackend::SQLite);
    auto dialog = shownDialog();
    EXPECT_EQ(grid(*dialog)->model()->rowCount(), 0);
    dialog->findChild<QAction*>(QStringLiteral("ExportXML1"))->trigger();
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_TRUE(QDir(exportFolder.path()).isEmpty());
}

// The connection is made but the order list cannot be read (here: no inbox table): that is
// said as such, the connection stays, and the program goes on.
TEST_F(FixOrdersDialogTest, AnOrderListThatCannotBeReadIsToldApartFromAFailedConnection)
{
    // Builds the world directly instead of through openInbox, so the connection works but Exchange
    // is never created.
    pos = std::make_unique<test::PosWorld>(test::PosBackend::SQLite);
    auto dialog = shownDialog();
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(grid(*dialog)->model()->rowCount(), 0);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Quillmart Fix Orders"));
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("The waiting orders cannot be read: ")))
        << prompts.shown[0].text.toStdString();
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("Exchange"))) << prompts.shown[0].text.toStdString();
}

TEST_F(FixOrdersDialogTest, WithoutAConnectionTheProgramIsToldToEnd)
{
    // Nothing stored under the application name, and the user gives up the configuration.
    auto dialog = makeDialog();
    // The end callback has already run when show() returns, but closing is left to the event loop,
    // hence the count is checked before processEvents and the visibility after it.
    dialog->show();
    EXPECT_EQ(ends, 1);
    // It closes once the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
}  // namespace qmx
