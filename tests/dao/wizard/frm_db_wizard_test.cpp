#include "dao/wizard/frm_db_setup.h"
#include "dao/wizard/frm_db_wizard.h"
#include "dao/wizard/quill_db_wizard.h"

#include "platform/db/connection_string.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"
#include "wizard_test_support.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Drives the wizard window offscreen through its buttons, lists and fields.
class WizardDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser.servers = {QStringLiteral("SRV1"), QString(), QStringLiteral("SRV2")};
        request.databaseName = QStringLiteral("Archive");
        request.provider = QStringLiteral("SQLOLEDB.1");
    }

    std::unique_ptr<TfrmDBWizard> open()
    {
        auto dialog = std::make_unique<TfrmDBWizard>(request, browser, prompts);
        dialog->show();
        return dialog;
    }

    template <typename T>
    static T* child(const QWidget& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static void click(const QWidget& dialog, const char* name)
    {
        QTest::mouseClick(child<QAbstractButton>(dialog, name), Qt::LeftButton);
    }
    static void clickItem(QListWidget* list, const QString& text)
    {
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
    }
    static QString caption(const QWidget& dialog) { return child<QLabel>(dialog, "lblCaption")->text(); }

    WizardRequest request;
    test::FakeSqlServerBrowser browser;
    test::RecordingPrompts prompts;
};

TEST_F(WizardDialogTest, ThePagesLeadFromServerToFinish)
{
    browser.listing.databases = QStringList{QStringLiteral("Shop"), QStringLiteral("Archive")};
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Database Configuration Wizard"));
    EXPECT_EQ(caption(*dialog), QStringLiteral("Database server selection"));
    auto* servers = child<QListWidget>(*dialog, "lstServers");
    EXPECT_EQ(servers->count(), 2);
    auto* next = child<QPushButton>(*dialog, "btnNext");
    EXPECT_FALSE(next->isEnabled());

    clickItem(servers, QStringLiteral("SRV2"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "txtHostname")->text(), QStringLiteral("SRV2"));
    ASSERT_TRUE(next->isEnabled());
    click(*dialog, "btnNext");
    ASSERT_EQ(dialog->currentPage(), TfrmDBWizard::AuthenticationPage);
    EXPECT_EQ(caption(*dialog), QStringLiteral("Select authentication method"));

    auto* password = child<QLineEdit>(*dialog, "txtPassword");
    EXPECT_TRUE(child<QRadioButton>(*dialog, "rbWindowsAuth")->isChecked());
    EXPECT_FALSE(password->isEnabled());
    click(*dialog, "rbSqlAuth");
    ASSERT_TRUE(password->isEnabled());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(*dialog, "txtUsername")->text(), QStringLiteral("sa"));
    QTest::keyClicks(password, QStringLiteral("pa;ss"));
    click(*dialog, "btnNext");
    ASSERT_EQ(dialog->currentPage(), TfrmDBWizard::DatabasePage);

    // The databases are listed through a string without a database, with the typed login.
    ASSERT_EQ(browser.asked.size(), 1);
    const db::ConnectionString asked = db::ConnectionString::parse(browser.asked.front());
    EXPECT_FALSE(asked.contains(QStringLiteral("Initial Catalog")));
    EXPECT_EQ(asked.value(QStringLiteral("Password")), QStringLiteral("pa;ss"));
    EXPECT_EQ(asked.value(QStringLiteral("Data Source")), QStringLiteral("SRV2"));

    // The name it started with is selected.
    auto* databases = child<QListWidget>(*dialog, "lstDatabases");
    auto* databaseName = child<QLineEdit>(*dialog, "txtDatabaseName");
    ASSERT_NE(databases->currentItem(), nullptr);
    EXPECT_EQ(databases->currentItem()->text(), QStringLiteral("Archive"));
    EXPECT_TRUE(databaseName->isReadOnly());
    clickItem(databases, QStringLiteral("Shop"));
    EXPECT_EQ(databaseName->text(), QStringLiteral("Shop"));
    click(*dialog, "btnNext");
    ASSERT_EQ(dialog->currentPage(), TfrmDBWizard::CompletionPage);
    EXPECT_EQ(next->text(), QStringLiteral("Finish"));

    click(*dialog, "btnBack");
    EXPECT_EQ(dialog->currentPage(), TfrmDBWizard::DatabasePage);
    click(*dialog, "btnNext");
    click(*dialog, "btnNext");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const WizardResult result = dialog->wizardResult();
    EXPECT_EQ(result.outcome, WizardOutcome::Finished);
    EXPECT_EQ(result.login.host, QStringLiteral("SRV2"));
    EXPECT_FALSE(result.login.windowsAuthentication);
    EXPECT_EQ(result.login.userName, QStringLiteral("sa"));
    EXPECT_EQ(result.login.password, QStringLiteral("pa;ss"));
    EXPECT_EQ(result.login.database, QStringLiteral("Shop"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(WizardDialogTest, FailuresKeepTheUserOnThePage)
{
    request.forceSqlAuthOnly = true;
    request.hostName = QStringLiteral("pos-server");
    request.databaseName.clear();
    browser.listing.connectError = QStringLiteral("Login failed for user 'sa'.");
    auto dialog = open();
    click(*dialog, "btnNext");
    ASSERT_EQ(dialog->currentPage(), TfrmDBWizard::AuthenticationPage);
    // Windows authentication is not offered: SQL Server authentication is chosen.
    EXPECT_FALSE(child<QRadioButton>(*dialog, "rbWindowsAuth")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(*dialog, "rbSqlAuth")->isChecked());

    click(*dialog, "btnNext");
    EXPECT_EQ(dialog->currentPage(), TfrmDBWizard::AuthenticationPage);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.front().caption, QStringLiteral("Database Error"));
    EXPECT_EQ(prompts.shown.front().text,
              QStringLiteral("The connection to the database has failed.  Please verify your settings are "
                             "correct.\n\nLogin failed for user 'sa'."));

    // A server that will not list its databases lets the name be typed.
    browser.listing = {};
    click(*dialog, "btnNext");
    ASSERT_EQ(dialog->currentPage(), TfrmDBWizard::DatabasePage);
    auto* databaseName = child<QLineEdit>(*dialog, "txtDatabaseName");
    EXPECT_FALSE(databaseName->isReadOnly());
    click(*dialog, "btnNext");
    EXPECT_EQ(dialog->currentPage(), TfrmDBWizard::DatabasePage);
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown.back().caption, QStringLiteral("No Database Selected"));
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("Invalid database selected - please select a database"));
    QTest::keyClicks(databaseName, QStringLiteral("Typed"));
    click(*dialog, "btnNext");
    EXPECT_EQ(dialog->currentPage(), TfrmDBWizard::CompletionPage);

    click(*dialog, "btnCancel");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->wizardResult().outcome, WizardOutcome::Cancelled);
}

TEST_F(WizardDialogTest, TheAdvancedActionClosesTheWizardOnlyWhenItConnected)
{
    QList<bool> answers = {false, true};
    int runs = 0;
    request.showAdvancedConfiguration = [&](QWidget* owner) {
        EXPECT_NE(owner, nullptr);
        return answers.value(runs++);
    };
    auto dialog = open();
    click(*dialog, "btnAdvanced");
    EXPECT_TRUE(dialog->isVisible());
    click(*dialog, "btnAdvanced");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 5);
    EXPECT_EQ(dialog->wizardResult().outcome, WizardOutcome::AdvancedConnected);
}

// The setup window asks before configuring a connection that already works.
TEST(SetupDialog, ShowsTheConnectionAndAsksBeforeReconfiguring)
{
    QTemporaryDir folder(test::testHome() + QStringLiteral("/setup-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("user")));
    TQuillDBConnection connection;
    test::StubConfigurationUi ui;
    TQuillDBWizard wizard(connection, ui, Keys({{Keys::WizardKeyText, QStringLiteral("setup dialog test key")}}),
                          CommandLine({}));
    ASSERT_TRUE(wizard.ConnectWithString(QStringLiteral("Provider=SQLite;Data Source=") +
                                         folder.filePath(QStringLiteral("pos.db"))));

    TfrmDBSetup setup(wizard, ui);
    setup.show();
    EXPECT_EQ(setup.windowTitle(), QStringLiteral("Database Setup"));
    EXPECT_EQ(setup.findChild<QLineEdit*>(QStringLiteral("txtServer"))->text(), folder.filePath(QStringLiteral("pos.db")));

    auto* configure = setup.findChild<QPushButton*>(QStringLiteral("btnConfigure"));
    QTest::mouseClick(configure, Qt::LeftButton);
    EXPECT_EQ(ui.questions, QStringList{QStringLiteral("Configure Database Connection | The database connection already "
                                                       "seems to be configured.\n\nConfigure anyway?")});
    EXPECT_TRUE(ui.dataLinkShown.isEmpty());

    const QString moved = folder.filePath(QStringLiteral("moved.db"));
    ui.confirmAnswers = {true};
    ui.dataLinkAnswers = {QStringLiteral("Provider=SQLite;Data Source=") + moved};
    QTest::mouseClick(configure, Qt::LeftButton);
    EXPECT_EQ(ui.dataLinkShown.size(), 1);
    EXPECT_EQ(setup.findChild<QLineEdit*>(QStringLiteral("txtServer"))->text(), moved);
}

// The x of the field's cursor at that position, once the field was painted (which scrolls its
// text to the cursor).
int cursorX(QLineEdit& field, int position)
{
    field.setCursorPosition(position);
    field.grab();
    return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
}

// A mirror database deep in the user's folders: the field shows the whole path, from its
// first character to its last, without scrolling.
TEST(SetupDialog, ShowsTheWholeServerValue)
{
    QTemporaryDir folder(test::testHome() + QStringLiteral("/setup-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("user")));
    const QString data = folder.filePath(QStringLiteral(".local/share/Quillmart Limited/Qmx Sync"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString database = data + QStringLiteral("/PosMirror.sqlite");
    TQuillDBConnection connection;
    test::StubConfigurationUi ui;
    TQuillDBWizard wizard(connection, ui, Keys({{Keys::WizardKeyText, QStringLiteral("setup dialog test key")}}),
                          CommandLine({}));
    ASSERT_TRUE(wizard.ConnectWithString(QStringLiteral("Provider=SQLite;Data Source=") + database));

    TfrmDBSetup setup(wizard, ui);
    setup.show();
    auto* server = setup.findChild<QLineEdit*>(QStringLiteral("txtServer"));
    ASSERT_EQ(server->text(), database);
    EXPECT_EQ(server->toolTip(), database);
    EXPECT_EQ(server->cursorPosition(), 0);  // a value too long for the screen shows its start
    const int start = cursorX(*server, 0);
    const int end = cursorX(*server, int(database.size()));
    EXPECT_NEAR(end - start, server->fontMetrics().horizontalAdvance(database), 1);
    EXPECT_LT(end, server->width());
}

}  // namespace
}  // namespace qmx
