// The main window's synchronisation: runs started from its commands work their queue in a run
// window against the reference web store over HTTPS, and the window's state is right after.
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "common/keys.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "foundation/controls/smart_list_view.h"
#include "config/table_document.h"
#include "dao/connection_session.h"
#include "platform/registry.h"
#include "shell/pos_database.h"
#include "shell/summary_view.h"
#include "common/xml_helpers.h"
#include "dao/wizard/wizard_test_support.h"
#include "log_tab.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "support/mariadb_server.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "first_start.h"
#include "support/test_env.h"
#include "sync/webstore_client.h"
#include "ui/frm_options.h"
#include "webstore/reference_web_store.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QImage>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QScopeGuard>
#include <QMenu>
#include <QStandardPaths>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

QDomDocument tablesDocument(const QString& tables)
{
    QDomDocument document;
    document.setContent(QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1\">%1</TABLES>").arg(tables));
    return document;
}

const QString kStoreConnection = QStringLiteral("frm_main_sync_store");

class FrmMainSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        ASSERT_NO_FATAL_FAILURE(startStore());
        ASSERT_NO_FATAL_FAILURE(choosePosDatabase());
        commandLine = std::make_unique<CommandLine>(switches());
        frm = test::startedMainWindow(*commandLine, prompts);
        setCredentials(QStringLiteral("s3cret"));

        // The shop's goods in the embedded POS database, and the store's empty table.
        // Every synchronised table has its hidden checksum mapping, so the store's table keeps the
        // checksums it is sent.
        ASSERT_TRUE(QSqlQuery(storeDb).exec(QStringLiteral(
            "CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(100), checksum VARCHAR(64)) DEFAULT CHARSET=utf8mb4")));
        ASSERT_TRUE(frm->posDatabase()->DBConnection().isOpen());
        ConnectionSession pos(frm->posDatabase()->DBConnection());
        pos.execute(QStringLiteral("CREATE TABLE Goods (ID integer, Name varchar(100))"), {});
        pos.execute(QStringLiteral("INSERT INTO Goods (ID, Name) VALUES (1, 'Apple'), (2, 'Pear'), (3, 'Fig')"), {});
        frm->tables()->SetTableXML(tablesDocument(QStringLiteral(
            "<TABLE NAME=\"Goods\"><DEFINITION><PRIMARYTABLE>Goods</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
            "<REMOTETABLE>item</REMOTETABLE></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Goods.ID</MAPPING>"
            "<MAPPING TARGET=\"name\">Goods.Name</MAPPING></MAPPINGS></TABLE>"
            "<TABLE NAME=\"Basket\" ENABLED=\"FALSE\"/><TABLE NAME=\"secret\" HIDDEN=\"TRUE\" ENABLED=\"FALSE\"/>")));
    }

    // The store with the shop's account, reached through the operator's front host as a shop's
    // store is reached in the field, and its database.
    void startStore()
    {
        store.setAccount({QStringLiteral("shop-owner"), QStringLiteral("s3cret"), QStringLiteral("Hello shop"),
                          QStringLiteral("<ACCOUNT/>")});
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        const QString ca = test::writeFile(test::testHome(), QStringLiteral("store-ca.pem"),
                                           store.caCertificate().toPem());
        RegistryKey client(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath());
        ASSERT_TRUE(client.create());
        client.writeString(QStringLiteral("SecureFrontHost"), store.frontHost());
        client.writeString(QStringLiteral("TrustedCertificates"), ca);
        client.writeString(QStringLiteral("TimeoutSeconds"), QStringLiteral("20"));
        ASSERT_TRUE(client.sync());
        storeDb = test::MariaDbServer::shared().open(store.databaseName(), kStoreConnection);
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
    }

    void TearDown() override
    {
        frm.reset();
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(kStoreConnection);
        RegistryKey(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath()).remove();
        const QDir global(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Quillmart/Qmx Sync"));
        // The runs' logins leave the account data of the store behind in the profile's folder.
        for (const QString& name : global.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(global.filePath(name)).removeRecursively();
        QFile::remove(global.filePath(QStringLiteral("Profiles.XML")));
        QFile::remove(global.filePath(QStringLiteral("config.xml")));
        QFile::remove(global.filePath(QStringLiteral("PosMirror.sqlite")));
        test::forgetWorkedPosFile();
    }

    // As the profile settings store them; the password is encrypted when the settings are read.
    // The store address is the one the user typed, never normalised by hand.
    void setCredentials(const QString& password)
    {
        QDomElement profile = frm->profiles()->eleCurrentSyncProfile();
        profile.setAttribute(QStringLiteral("USERNAME"), QStringLiteral("shop-owner"));
        profile.setAttribute(QStringLiteral("PASSWORD"), password);
        profile.setAttribute(QStringLiteral("URL"), QStringLiteral("Shop.Example"));
        frm->settings()->UpdateSettings(true);
    }

    virtual QStringList switches() const { return {}; }
    // Before the window starts; without a stored connection it runs on the embedded SQLite mirror.
    virtual void choosePosDatabase() {}

    QMenu* syncMenu() const { return frm->findChild<QMenu*>(QStringLiteral("mnuSync")); }

    // Waits until the run window has gone and the main window has heard of the end.
    void waitForTheRunToEnd()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return frm->findChild<QDialog*>(QStringLiteral("frmUpdating")); },
                                    5000))
            << "no run window";
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !frm->GetSyncInProgress() && !frm->findChild<QDialog*>(QStringLiteral("frmUpdating")); },
            30000))
            << "the run does not end";
    }

    QStringList operations() const
    {
        QStringList seen;
        for (const test::RecordedRequest& request : store.requests())
            seen.append(request.operation);
        return seen;
    }

    QStringList logMessages() const
    {
        QStringList out;
        for (const ListViewRow& row : frm->sysLog().rows())
            out << row.subItems.value(2);
        return out;
    }

    QStringList redLines() const
    {
        QStringList red;
        for (const ListViewRow& row : frm->sysLog().rows()) {
            if (row.imageIndex == logIconForColor(LogColor::Red))
                red << row.subItems.value(2);
        }
        return red;
    }

    QStringList storeRows()
    {
        QStringList rows;
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT id, name FROM item ORDER BY id")));
        while (query.next())
            rows.append(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString());
        return rows;
    }

    test::ReferenceWebStore store;
    QSqlDatabase storeDb;
    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
    std::unique_ptr<TfrmMain> frm;
};

TEST_F(FrmMainSyncTest, TheSynchronizeButtonSendsTheShopsTablesToTheWebStore)
{
    auto* button = frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"));
    ASSERT_NE(button, nullptr);
    button->click();
    waitForTheRunToEnd();

    EXPECT_EQ(storeRows(), (QStringList{QStringLiteral("1|Apple"), QStringLiteral("2|Pear"), QStringLiteral("3|Fig")}));
    EXPECT_EQ(operations(), (QStringList{QStringLiteral("Authenticate"), QStringLiteral("QueryDatabase"),
                                         QStringLiteral("executeCommand")}));
    EXPECT_EQ(frm->numSynchronizations(), 1);
    const QStringList log = logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("Synchronization completed without errors")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    // The outcome is saved with the table definitions.
    const QDomElement statistics = getTableStatistics(getTableDefinition(frm->tables()->TableXML(), QStringLiteral("Goods")));
    EXPECT_EQ(statistics.attribute(QStringLiteral("RECORDADDED")), QStringLiteral("3"));

    // The state is right for the next run, which gets a window and a client of its own and,
    // with nothing changed, sends nothing.
    ConnectionSession(frm->posDatabase()->DBConnection())
        .execute(QStringLiteral("UPDATE Goods SET Name = 'Plum' WHERE ID = 3"), {});
    button->click();
    waitForTheRunToEnd();
    EXPECT_EQ(frm->numSynchronizations(), 2);
    EXPECT_EQ(operations().count(QStringLiteral("Authenticate")), 2);
    EXPECT_EQ(operations().count(QStringLiteral("QueryDatabase")), 2);
    EXPECT_EQ(storeRows().last(), QStringLiteral("3|Plum"));
}

TEST_F(FrmMainSyncTest, TheRunWindowShowsTheHelperProgramAtWork)
{
    // The edition's sync helper, registered for the machine; it takes a moment for a run.
    const QString helper = test::writeFile(test::testHome(), QStringLiteral("TidehandRMSSO"),
                                           "#!/bin/sh\ncase \"$*\" in *checkconfig*) exit 0;; esac\nsleep 0.3\nexit 0\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);
    RegistryKey appDirs(RegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\Quillmart Limited\\AppDirs\\"));
    ASSERT_TRUE(appDirs.create());
    appDirs.writeString(QStringLiteral("TidehandRMSSO"), helper);
    ASSERT_TRUE(appDirs.sync());

    QStringList actions;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [this, &actions] {
        auto* window = frm->findChild<QDialog*>(QStringLiteral("frmUpdating"));
        auto* action = window ? window->findChild<QLabel*>(QStringLiteral("lblAction")) : nullptr;
        if (action && (actions.isEmpty() || actions.last() != action->text()))
            actions.append(action->text());
    });
    watch.start(1);
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();
    watch.stop();
    appDirs.remove();

    const qsizetype executing = actions.indexOf(QStringLiteral("Executing Helper Application.."));
    ASSERT_GE(executing, 0) << actions.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(actions.value(executing + 1), QStringLiteral("Processing Sync.."))
        << actions.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(storeRows().size(), 3);
}

TEST_F(FrmMainSyncTest, TheSummaryShowsEachRunsFiguresAndSynchronizesTheSelectedTable)
{
    const auto goodsDetails = [this](const QString& figures) {
        const QDomElement statistics =
            getTableStatistics(getTableDefinition(frm->tables()->TableXML(), QStringLiteral("Goods")));
        return QStringList{figures + QStringLiteral(".  ") + GetElementContent(statistics, QString())};
    };
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();

    // The disabled and the hidden table have no row.
    SummaryView& summary = frm->lstSummary();
    ASSERT_EQ(summary.rowCount(), 1);
    EXPECT_EQ(summary.row(0), (ListViewRow{8, QStringLiteral("Goods"),
                                           goodsDetails(QStringLiteral("3 records synchronized, 3 added"))}));
    const QString lastRun = frm->tables()->TableXML().documentElement().attribute(QStringLiteral("LASTSYNCTIME"));
    ASSERT_FALSE(lastRun.isEmpty());
    EXPECT_EQ(frm->statusBar()->findChildren<QLabel*>().value(0)->text(),
              QStringLiteral("Your WebStore was last synchronized at %1 ").arg(lastRun));

    ConnectionSession(frm->posDatabase()->DBConnection())
        .execute(QStringLiteral("INSERT INTO Goods (ID, Name) VALUES (4, 'Kiwi')"), {});
    summary.topLevelItem(0)->setSelected(true);
    QAction* synchronize = summary.actions().at(1);
    ASSERT_EQ(synchronize->text(), QStringLiteral("Synchronize"));
    synchronize->trigger();
    waitForTheRunToEnd();
    EXPECT_EQ(storeRows().last(), QStringLiteral("4|Kiwi"));
    EXPECT_EQ(summary.row(0).subItems, goodsDetails(QStringLiteral("4 records synchronized, 1 added")));
}

// A record the store refuses (here a constraint of its own) shows its table in red, leading with
// the refusal and its key; "synchronized" counts only what the store confirmed.
TEST_F(FrmMainSyncTest, ARecordTheStoreRefusesShowsItsTableInRedWithTheKey)
{
    ASSERT_TRUE(QSqlQuery(storeDb).exec(QStringLiteral("ALTER TABLE item ADD CONSTRAINT named CHECK (name <> '')")));
    ConnectionSession(frm->posDatabase()->DBConnection())
        .execute(QStringLiteral("INSERT INTO Goods (ID, Name) VALUES (4, '')"), {});
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();

    EXPECT_EQ(storeRows().size(), 3);
    SummaryView& summary = frm->lstSummary();
    ASSERT_EQ(summary.rowCount(), 1);
    EXPECT_EQ(summary.row(0),
              (ListViewRow{-1, QStringLiteral("Goods"),
                           {QStringLiteral("3 records synchronized, 3 added.  The web store refused 1 record (key 4)"),
                            QStringLiteral("error")}}));
    EXPECT_EQ(summary.topLevelItem(0)->foreground(1).color(), QColor(Qt::red));
}

// Records whose last send is in doubt wait until the call can no longer be running on the store;
// the table's Summary line says how many and until when.
TEST_F(FrmMainSyncTest, RecordsHeldBackShowInTheTablesSummaryLine)
{
    store.dropNext(test::CartwireOperation::QueryDatabase);
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();

    const QDomElement statistics =
        getTableStatistics(getTableDefinition(frm->tables()->TableXML(), QStringLiteral("Goods")));
    const QDateTime until =
        QDateTime::fromString(statistics.attribute(QStringLiteral("HELDBACKUNTIL")), Qt::ISODate);
    ASSERT_TRUE(until.isValid());
    EXPECT_EQ(frm->lstSummary().row(0),
              (ListViewRow{8, QStringLiteral("Goods"),
                           {QStringLiteral("0 records synchronized, 3 held back until %1 (the store may still be "
                                           "running the last call).  ")
                                .arg(QLocale().toString(until.time(), QLocale::ShortFormat))}}));
}

// The overall bar moves as a table's blocks go, not only as its passes end.
TEST_F(FrmMainSyncTest, TheOverallBarMovesWithTheBlocksOfATable)
{
    frm->IniFile()->WriteInteger(QStringLiteral("Settings"), QStringLiteral("BlockSizeASCII"), 1);
    frm->settings()->UpdateSettings(true);
    QList<int> percentSeen;
    QObject watch;
    // Queued to this thread, where the client waits for each block's answer.
    QObject::connect(&store, &test::ReferenceWebStore::requestRecorded, &watch, [this, &percentSeen] {
        auto* window = frm->findChild<QDialog*>(QStringLiteral("frmUpdating"));
        auto* overall = window ? window->findChild<QProgressBar*>(QStringLiteral("progOverall")) : nullptr;
        if (overall && store.requests().last().operation == QLatin1String("QueryDatabase"))
            percentSeen.append(100 * overall->value() / overall->maximum());
    });
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();

    // Three blocks in the first of the run's three steps (the login, then the table's two passes).
    EXPECT_EQ(percentSeen, (QList<int>{0, 11, 22}));
    EXPECT_EQ(storeRows().size(), 3);
}

TEST_F(FrmMainSyncTest, TheStoresSendDebugCommandPostsTheDiagnosticPackageSilently)
{
    store.setAccountDocument(QStringLiteral("<ACCOUNT><COMMANDS><COMMAND NAME=\"SENDDEBUG\"/></COMMANDS></ACCOUNT>"));
    store.setSupportAuthText(Keys::defaultValue(Keys::SupportAuthText));
    RegistryKey client(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath());
    // A shop's store: its uploads go to the support portal, which the reference store also plays.
    client.writeString(QStringLiteral("SupportPortalHost"), store.frontHost());
    ASSERT_TRUE(client.sync());

    frm->PerformSyncronization(TSyncCommands::syncTables, false, 0, std::nullopt, false);
    waitForTheRunToEnd();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !store.supportUploads().isEmpty(); }, 60000)) << "nothing was uploaded";

    const test::RecordedUpload upload = store.supportUploads().first();
    EXPECT_TRUE(upload.authCodeValid);
    EXPECT_EQ(upload.fileName, QStringLiteral("Qmx Sync Diagnostic Info.dxp"));
    EXPECT_TRUE(upload.content.startsWith("MSCF")) << "not a cabinet";
    // No box is shown; the silent upload removes the package it has delivered.
    EXPECT_TRUE(prompts.shown.isEmpty());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(desktop + QStringLiteral("/Qmx Sync Diagnostic Info.dxp")); },
                                10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return logMessages().contains(QStringLiteral("Diagnostic data was submitted to Quillmart support")); },
        10000))
        << logMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(FrmMainSyncTest, AFaultOfTheStoreIsWrittenAsASoapFaultLine)
{
    store.faultNext(test::CartwireOperation::QueryDatabase, QStringLiteral("Table item is locked"));
    frm->PerformSyncronization(TSyncCommands::syncTables, false, 0, std::nullopt, false);
    waitForTheRunToEnd();
    EXPECT_EQ(logMessages().count(QStringLiteral(
                  "SOAP Fault: Table item is locked (fault code SOAP-ENV:Server, HTTP 500 Internal Server Error)")), 1)
        << logMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(FrmMainSyncTest, ARefusedLoginEndsTheRunWithTheStoresReason)
{
    setCredentials(QStringLiteral("wrong"));
    frm->PerformSyncronization(TSyncCommands::syncTables, false, 0, std::nullopt, false);
    waitForTheRunToEnd();

    EXPECT_EQ(operations(), QStringList{QStringLiteral("Authenticate")});
    EXPECT_EQ(logMessages().count(QStringLiteral("Auth FAILED: Invalid user name or password")), 1);
}

TEST_F(FrmMainSyncTest, TheTableMenuOffersEveryVisibleTableAndSyncsJustThatOne)
{
    QStringList captions;
    QStringList disabled;
    for (QAction* item : syncMenu()->actions()) {
        captions.append(item->text());
        if (!item->isEnabled())
            disabled.append(item->toolTip());
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Synchronize All..."), QString(), QStringLiteral("Basket"),
                                     QStringLiteral("Goods")}));
    EXPECT_EQ(disabled, QStringList{QStringLiteral("Synchronize the Basket table (disabled in configuration)")});

    syncMenu()->actions().at(3)->trigger();
    waitForTheRunToEnd();
    EXPECT_EQ(storeRows().size(), 3);

    // A new document rebuilds the items.
    frm->tables()->SetTableXML(tablesDocument(QStringLiteral("<TABLE NAME=\"category\"/>")));
    EXPECT_EQ(syncMenu()->actions().size(), 3);
    EXPECT_EQ(syncMenu()->actions().at(2)->text(), QStringLiteral("category"));
}

TEST_F(FrmMainSyncTest, TheTimedSyncItemSwitchesTheTimerAndShowsItsState)
{
    QAction* item = frm->findChild<QAction*>(QStringLiteral("mnuTimedSync"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(frm->settings()->Setting().TimedSync);
    ASSERT_EQ(prompts.shown.size(), 1);

    frm->ToggleTimedSync(false, false);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(frm->settings()->Setting().TimedSync);
}

// The shop's POS database on MariaDB, stored as the Database Setup stores it, with the database
// log copy on: a good run, first and unchanged, writes no red line.
class FrmMainOnMariaDbTest : public FrmMainSyncTest {
protected:
    void choosePosDatabase() override
    {
        QString error;
        const QString database = test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        TQuillDBConnection owner;
        test::StubConfigurationUi ui;
        TQuillDBWizard wizard(owner, ui, Keys());
        wizard.SetAppName(QStringLiteral("Qmx Sync"));
        ASSERT_TRUE(wizard.SaveConnectionString(test::MariaDbServer::shared().connectionString(database)));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/Quillmart/Qmx Sync");
        ASSERT_TRUE(QDir().mkpath(folder));
        TXMLIniFile settings(folder + QStringLiteral("/config.xml"));
        settings.WriteBool(QStringLiteral("Settings"), QStringLiteral("EnableDebugLogging"), true);
        ASSERT_TRUE(settings.Save());
    }
};

TEST_F(FrmMainOnMariaDbTest, AGoodRunOfATableWithItsChecksumMappingWritesNoRedLine)
{
    ASSERT_EQ(frm->posDatabase()->DBConnection().backend(), db::Backend::MySQL);
    ASSERT_TRUE(frm->settings()->Setting().EnableDebugLogging);
    auto* button = frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"));
    button->click();
    waitForTheRunToEnd();
    button->click();
    waitForTheRunToEnd();

    EXPECT_EQ(storeRows(), (QStringList{QStringLiteral("1|Apple"), QStringLiteral("2|Pear"), QStringLiteral("3|Fig")}));
    EXPECT_EQ(logMessages().count(QStringLiteral("Synchronization completed without errors")), 2)
        << logMessages().join(u'\n').toStdString();
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();
    const SqlRows copied = ConnectionSession(frm->posDatabase()->DBConnection())
                               .open(QStringLiteral("SELECT COUNT(*) AS n FROM Quillbay_DebugLog"), {});
    EXPECT_GT(copied.field(0, QStringLiteral("n")).asInt64(), 0);
}

// Another program holds tables of the POS database while the program starts. The window is made
// without a statement on the database; the connect that follows turns the window while it waits,
// and once its wait has ended (here cancelled from the turning window) the rest of the start gives
// up at once instead of waiting again.
TEST_F(FrmMainOnMariaDbTest, AStartUnderALockReachesTheDatabaseOnceTheWindowTurnsAndWaitsOnce)
{
    const QString database = frm->posDatabase()->DBConnection().connectionString();
    frm.reset();
    db::Connection holder;
    holder.setConnectionString(database);
    holder.open();
    db::runStatement(holder, QStringLiteral("LOCK TABLES Quillbay_DebugLog WRITE, Goods WRITE"), {});
    const auto release = qScopeGuard([&holder] { db::runStatement(holder, QStringLiteral("UNLOCK TABLES"), {}); });

    TfrmMain started(*commandLine, prompts);
    db::Connection& pos = started.posDatabase()->DBConnection();
    EXPECT_FALSE(pos.isOpen());
    QStringList raised;
    const int notifier = addExceptionNotifier([&](const QmxException& e) { raised.append(e.message()); });
    const auto forget = qScopeGuard([notifier] { removeExceptionNotifier(notifier); });
    QTimer cancel;
    cancel.setSingleShot(true);
    cancel.setInterval(300);
    QObject::connect(&cancel, &QTimer::timeout, &started, [&pos] { pos.interrupt(); });
    cancel.start();
    started.connectAtStart();

    EXPECT_FALSE(cancel.isActive()) << "the window did not turn while the start waited";
    ASSERT_FALSE(raised.isEmpty());
    EXPECT_TRUE(raised.first().startsWith(QStringLiteral("The statement was cancelled"))) << raised.first().toStdString();
    for (const QString& message : raised.mid(1))
        EXPECT_TRUE(message.startsWith(QStringLiteral("Not run, as the database gave up earlier in this run: "
                                                      "The statement was cancelled")))
            << message.toStdString();
    // The next run waits again.
    EXPECT_TRUE(pos.isOpen());
}

// A new shop's first start: no table definitions yet and no credentials. The welcome box leads
// to the Setup page; its OK logs in to the store, which sends the account data and the table
// definitions.
class FirstRunTest : public FrmMainSyncTest {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        ASSERT_NO_FATAL_FAILURE(startStore());
        const QByteArray tables = "<TABLES VERSION=\"11\" MTIME=\"1\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Goods\">"
                                  "<DEFINITION><PRIMARYTABLE>Goods</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                                  "<REMOTETABLE>item</REMOTETABLE></DEFINITION></TABLE></TABLES>";
        store.setAccountDocument(QStringLiteral("<ACCOUNT><CONFIGURATION NAME=\"Tables.XML\" EDITIONCODE=\"RMSSO\">%1"
                                                "</CONFIGURATION></ACCOUNT>")
                                     .arg(QString::fromLatin1(tables.toBase64())));
        commandLine = std::make_unique<CommandLine>(QStringList());
        frm = test::startedMainWindow(*commandLine, prompts);
    }
};

TEST_F(FirstRunTest, TheSetupPagesOkLogsInAndFetchesTheTableDefinitions)
{
    ASSERT_TRUE(frm->tables()->TableXML().isNull());
    test::answerNextDialog<TfrmOptions>([](TfrmOptions& dialog) {
        // Over the placeholder address a new profile carries.
        dialog.findChild<QLineEdit*>(QStringLiteral("txtURL"))->clear();
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("txtURL")), QStringLiteral("shop.example"));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("txtUsername")), QStringLiteral("shop-owner"));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword")), QStringLiteral("s3cret"));
        dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    });
    frm->showWelcomeWhenUnconfigured();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].caption.startsWith(QStringLiteral("Welcome to "))) << prompts.shown[0].caption.toStdString();
    waitForTheRunToEnd();

    EXPECT_FALSE(logMessages().contains(QStringLiteral("Sync aborted - child dialog window is open. Close it and try again")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(operations(), (QStringList{QStringLiteral("Authenticate"), QStringLiteral("executeCommand")}));
    ASSERT_FALSE(frm->tables()->TableXML().isNull()) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(getTableDefinition(frm->tables()->TableXML(), QStringLiteral("Goods")).isNull());
    EXPECT_EQ(frm->lstSummary().row(0).caption, QStringLiteral("Goods"));
}

// With the debug log on: the image pass's folders come from the program's one folder cache,
// which writes what it resolves to the debug log.
class FrmMainImageSyncTest : public FrmMainSyncTest {
protected:
    QStringList switches() const override { return {QStringLiteral("-debug")}; }
};

TEST_F(FrmMainImageSyncTest, TheImagePassFindsItsPictureFolderThroughTheProgramsFolderCache)
{
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_TRUE(QSqlQuery(storeDb).exec(QStringLiteral(
        "CREATE TABLE productimage (productimage_name VARCHAR(100) PRIMARY KEY, productimage_states VARCHAR(100))")));
    ConnectionSession pos(frm->posDatabase()->DBConnection());
    pos.execute(QStringLiteral("CREATE TABLE Picture (Name varchar(100))"), {});
    pos.execute(QStringLiteral("INSERT INTO Picture (Name) VALUES ('p01.jpg')"), {});
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("p01.jpg")), "JPEG"));
    const QString folder = pictures.path() + QLatin1Char('/');
    frm->tables()->SetTableXML(tablesDocument(
        QStringLiteral("<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\" TARGET=\"product_images\"><DEFINITION>"
                       "<PRIMARYTABLE>Picture</PRIMARYTABLE><PRIMARYKEY>productimage_name</PRIMARYKEY>"
                       "<REMOTETABLE>productimage</REMOTETABLE>"
                       "<PROFILE NAME=\"Main\" PREFIX=\"\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\" COMPRESSION=\"88\">"
                       "<DIRECTORY SOURCE=\"CUSTOM\">%1</DIRECTORY></PROFILE></DEFINITION><MAPPINGS>"
                       "<MAPPING TARGET=\"productimage_name\">Picture.Name</MAPPING></MAPPINGS></TABLE>")
            .arg(folder)));

    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();

    QFile debugLog(frm->folders().LogfileDir + QStringLiteral("Debug.log"));
    ASSERT_TRUE(debugLog.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(debugLog.readAll());
    // The run empties the cache as it starts; the pass then resolves the folder through it.
    const qsizetype processing = text.indexOf(QStringLiteral("Processing image "));
    ASSERT_GT(processing, 0) << logMessages().join(u'\n').toStdString();
    const qsizetype purged = text.lastIndexOf(QStringLiteral("NOTICE: ImagePathCache has been purged!"), processing);
    ASSERT_GT(purged, 0);
    const qsizetype cached = text.indexOf(QStringLiteral("Caching path %1 with key CUSTOM/").arg(folder), purged);
    EXPECT_TRUE(cached > purged && cached < processing) << text.mid(purged, processing - purged).toStdString();
}

// Another program holds the whole POS database while a run works. The program handles each statement
// that times out on the lock: the Log tab tells it in one red line that says what became of the
// work, and the exception with its frames goes to the files only.
class FrmMainLockedPosTest : public FrmMainSyncTest {
protected:
    QStringList switches() const override { return {QStringLiteral("-debug")}; }
};

TEST_F(FrmMainLockedPosTest, EachStatementThatTimesOutOnALockIsOneRedLineAndItsFramesGoToTheFiles)
{
    TQuillDBConnection& pos = frm->posDatabase()->DBConnection();
    pos.setCommandTimeout(1);
    db::Connection holder;
    holder.setConnectionString(pos.connectionString());
    holder.open();
    db::runStatement(holder, QStringLiteral("BEGIN EXCLUSIVE"), {});
    QStringList raised;
    const int notifier = addExceptionNotifier([&](const QmxException& e) { raised.append(e.message()); });
    frm->findChild<QToolButton*>(QStringLiteral("btnSynchronize"))->click();
    waitForTheRunToEnd();
    removeExceptionNotifier(notifier);
    db::runStatement(holder, QStringLiteral("ROLLBACK"), {});

    const QString shown = test::messagesOf(test::logTabRows(frm->sysLog())).join(u'\n');
    for (const QString& reportLine :
         {QStringLiteral("Exception EDatabaseError"), QStringLiteral("Frame at $"), QStringLiteral("end of backtrace")})
        EXPECT_FALSE(shown.contains(reportLine)) << shown.toStdString();
    ASSERT_FALSE(raised.isEmpty());
    // The run waits for the lock once; every later statement of it gives up at once, with that cause.
    const QString timedOut = QStringLiteral("The statement timed out after 1 second waiting for a lock");
    EXPECT_TRUE(raised.first().startsWith(timedOut)) << raised.first().toStdString();
    for (const QString& message : raised.mid(1))
        EXPECT_TRUE(message.startsWith(QStringLiteral("Not run, as the database gave up earlier in this run: ") + timedOut))
            << message.toStdString();
    // Each time-out is handled where it happens, and told there in one red line.
    QStringList red;
    for (const ListViewRow& row : test::logTabRows(frm->sysLog())) {
        if (row.imageIndex == logIconForColor(LogColor::Red))
            red.append(row.subItems.value(2));
    }
    EXPECT_EQ(red.size(), raised.size()) << red.join(u'\n').toStdString();
    EXPECT_FALSE(red.filter(QStringLiteral("The table list of the POS database cannot be read: The statement timed "
                                           "out after 1 second waiting for a lock"))
                     .isEmpty())
        << red.join(u'\n').toStdString();

    // The view as the application's handler saves it, and the debug log.
    frm->AppException(std::runtime_error("after the run"));
    TSmartListView saved;
    ASSERT_TRUE(saved.LoadFromFile(frm->folders().LogfileDir + QStringLiteral("exception.log")));
    QFile debugLog(frm->folders().LogfileDir + QStringLiteral("Debug.log"));
    ASSERT_TRUE(debugLog.open(QIODevice::ReadOnly));
    const QString debugText = QString::fromUtf8(debugLog.readAll());
    for (const QString& file : {test::messagesOf(saved.rows()).join(u'\n'), debugText}) {
        EXPECT_TRUE(file.contains(QStringLiteral("Exception EDatabaseError: The statement timed out after 1 second")));
        EXPECT_TRUE(file.contains(QStringLiteral("    Frame at $")));
    }
}

}  // namespace
}  // namespace qmx
