/*
 * Drives the options dialog through its real controls and checks what OK or Cancel leaves behind.
 * A test builds an OptionsWorld, an OptionsController on the world's environment and then the
 * TfrmOptions, changes controls found by object name, and clicks a button. OK passes the values
 * through the controller into the configuration documents and the settings record, and the world
 * exposes both, along with logged errors, prompts and events. Values written directly into the
 * configuration need UpdateSettings before the controller is made, as it takes its starting values
 * from what was read.
 */
#include "ui/frm_options.h"

#include "config/program_settings.h"
#include "options_world.h"
#include "platform/qt_printers.h"
#include "sync/webstore_url.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace qmx {
namespace {

template <typename T>
T* child(const QWidget& dialog, const char* name)
{
    // The object names are the contract between these tests and the dialog. The failure message
    // gives the name that was not found, before the caller uses the pointer.
    auto* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void clickOK(TfrmOptions& dialog)
{
    // A real mouse click, so the button's connection and its enabled state are part of the test.
    QTest::mouseClick(child<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
}

OptionsDialogSetup fullSetup()
{
    // Switches on the optional parts that the tests here use; a test about a disabled part starts
    // from this and turns off single flags.
    OptionsDialogSetup setup;
    setup.appTitle = QStringLiteral("Qmx Sync");
    setup.editionName = QStringLiteral("RMS");
    setup.profileName = QStringLiteral("Shop");
    setup.followUpEmails = true;
    setup.customerTable = true;
    setup.blockSizesEditable = true;
    setup.portalAddress = QStringLiteral("https://portal.example.com");
    return setup;
}

// One setting edited through its control, then found in config.xml and, after the settings
// were read again, in the settings record.
struct RoundTripCase {
    const char* name;
    std::function<void(TfrmOptions&)> edit;
    // The profile cases leave it null, and the check of the stored key is then skipped; for them
    // only the record is compared.
    const char* key;     // in section Settings; null for a profile attribute
    const char* stored;  // the key's text on disk
    // Turns the field into text, so that flags, numbers and strings can share one comparison with
    // inRecord.
    std::function<QString(const TQmxWebstoreSetting&)> readBack;
    const char* inRecord;
};

// GoogleTest finds this overload through the type's namespace and prints the case name; otherwise
// a failure would show the struct as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(OptionsRoundTrip, ReachesConfigAndTheRecordOnOK)
{
    test::OptionsWorld world;
    // One cashier is passed in because without cashiers the dialog hides the notification group
    // and turns notifying off, and the NotifyOn case could not succeed.
    OptionsController controller(world.environment(), true,
                                 {{QStringLiteral("7"), QStringLiteral("Bea"), false}});
    TfrmOptions dialog(controller, fullSetup());
    GetParam().edit(dialog);
    clickOK(dialog);

    // Steps that fail during OK are logged and not thrown, so the log has to be looked at to
    // notice them.
    EXPECT_TRUE(world.redLines().isEmpty()) << world.redLines().join(u'\n').toStdString();
    if (GetParam().key) {
        EXPECT_EQ(world.storedKey(QStringLiteral("Settings"), QLatin1String(GetParam().key)),
                  QLatin1String(GetParam().stored));
    }
    EXPECT_EQ(GetParam().readBack(world.settings->Setting()), QLatin1String(GetParam().inRecord));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

template <typename T>
std::function<void(TfrmOptions&)> set(const char* name, std::function<void(T*)> change)
{
    // Both the name and the change are captured by value, since the returned function runs later,
    // once the dialog exists. Only the pointer to the name is kept, so it must be a string
    // literal. Callers name T themselves, because it cannot be deduced from a lambda.
    return [name, change](TfrmOptions& dialog) { change(child<T>(dialog, name)); };
}

std::function<void(TfrmOptions&)> check(const char* name, bool on)
{
    return set<QCheckBox>(name, [on](QCheckBox* box) { box->setChecked(on); });
}

std::function<void(TfrmOptions&)> spin(const char* name, int value)
{
    // setValue limits the number to the control's range, so the cases outside the range test the
    // bounds of the control: 1 becomes 5 and 301 becomes 300 for the retry delay.
    return set<QSpinBox>(name, [value](QSpinBox* box) { box->setValue(value); });
}

std::function<void(TfrmOptions&)> slide(const char* name, int value)
{
    return set<QSlider>(name, [value](QSlider* slider) { slider->setValue(value); });
}

std::function<void(TfrmOptions&)> type(const char* name, const char* text)
{
    return set<QLineEdit>(name, [text](QLineEdit* edit) {
        edit->clear();
        // Sends single key presses, so characters the field does not accept are dropped one by one
        // as they would be for a user; setText would bypass that.
        QTest::keyClicks(edit, QLatin1String(text));
    });
}

std::function<void(TfrmOptions&)> choose(const char* name, int index)
{
    // Takes the position in the list and not the value shown there: position 11 of the sync
    // interval means 12 hours.
    return set<QComboBox>(name, [index](QComboBox* box) { box->setCurrentIndex(index); });
}

// The address case loses its capitals: the S and E of Shop-1.Example.com are refused by the key
// filter, which leaves hop-1.xample.com. The range cases fix the limits: retry delay 5 to 300,
// ASCII block size from 20, binary block size 1 to 1000, trimming amount 1 to 365. Changing a
// limit in the dialog means changing the matching case here.
INSTANTIATE_TEST_SUITE_P(
    EveryPage, OptionsRoundTrip,
    ::testing::Values(
        // Setup: the credentials go to the profile, the address typed only with what a store
        // address may hold.
        RoundTripCase{"StoreAddress", type("txtURL", "Shop-1.Example.com/store/"), nullptr, "",
                      [](const TQmxWebstoreSetting& s) { return s.WebstoreURL; }, "hop-1.xample.com/store/"},
        RoundTripCase{"Username", type("txtUsername", "bert"), nullptr, "",
                      [](const TQmxWebstoreSetting& s) { return s.Username; }, "bert"},
        RoundTripCase{"Password", type("txtPassword", "s3cret'\"<x>"), nullptr, "",
                      [](const TQmxWebstoreSetting& s) { return s.Password; }, "s3cret'\"<x>"},
        // Preferences; the start with Windows reaches the registry too (see below).
        RoundTripCase{"StartWithWindowsOff", check("chkAutoStart", false), "WindowsStartup", "FALSE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.StartWithWindows); }, "no"},
        // Follow-up emails, with the retry delay's bounds.
        RoundTripCase{"RetryDelay", spin("intRetryDelay", 42), "QmxMailRetryDelay", "42",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.QmxMailRetryDelay); }, "42"},
        RoundTripCase{"RetryDelayBelowRange", spin("intRetryDelay", 1), "QmxMailRetryDelay", "5",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.QmxMailRetryDelay); }, "5"},
        RoundTripCase{"RetryDelayAboveRange", spin("intRetryDelay", 301), "QmxMailRetryDelay", "300",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.QmxMailRetryDelay); }, "300"},
        // Sync settings: the interval only while timed synchronisation is on.
        RoundTripCase{"TimedSyncTwelveHours",
                      [](TfrmOptions& d) {
                          // The interval is stored only while timed synchronisation is ticked. The
                          // next case chooses position 5 without the tick, and the stored value
                          // stays at 3.
                          check("chkTimedSync", true)(d);
                          choose("cmbSyncInterval", 11)(d);
                      },
                      "TimedHours", "12",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.TimedHourInterval); }, "12"},
        RoundTripCase{"IntervalKeptWhileTimedSyncIsOff", choose("cmbSyncInterval", 5), "TimedHours", "3",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.TimedHourInterval); }, "3"},
        RoundTripCase{"TimedSyncOn", check("chkTimedSync", true), "TimedSyncEnabled", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.TimedSync); }, "yes"},
        RoundTripCase{"VisualNoticeOff", check("chkWebOrderVisualNotification", false), "OrderDisplaysNotice", "FALSE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.WebOrderVisualNotification); }, "no"},
        RoundTripCase{"SoundOn", check("chkOrderPlaysSound", true), "NewWebOrderSoundEnabled", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.NewWebOrderSoundEnabled); }, "yes"},
        // Advanced: both block sizes with their bounds.
        RoundTripCase{"BlockSizeASCII", slide("trkBlockASCII", 240), "BlockSizeASCII", "240",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.BlockSizeASCII); }, "240"},
        RoundTripCase{"BlockSizeASCIIBelowRange", slide("trkBlockASCII", 1), "BlockSizeASCII", "20",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.BlockSizeASCII); }, "20"},
        RoundTripCase{"BlockSizeBinaryLowest", slide("trkBlockBinary", 1), "BlockSizeBinary", "1",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.BlockSizeBinary); }, "1"},
        RoundTripCase{"BlockSizeBinaryAboveRange", slide("trkBlockBinary", 5000), "BlockSizeBinary", "1000",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.BlockSizeBinary); }, "1000"},
        // Order delivery, with the trimming amount's bounds and every unit.
        RoundTripCase{"DownloadOff", check("chkDownloadOrders", false), "DownloadWebOrders", "FALSE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.DownloadWebOrders); }, "no"},
        RoundTripCase{"MailIntegrationOn", check("chkMailengineIntegration", true), "QmxMailIntegration", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.QmxMailIntegration); }, "yes"},
        RoundTripCase{"TrimmingOn", check("chkDeleteOldWebOrders", true), "WebOrderTrimming", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.WebOrderTrimming); }, "yes"},
        RoundTripCase{"TrimmingAmountBelowRange", spin("iDeleteAmount", 0), "WebOrderTrimmingAmount", "1",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.WebOrderTrimmingAmount); }, "1"},
        RoundTripCase{"TrimmingAmountAboveRange", spin("iDeleteAmount", 400), "WebOrderTrimmingAmount", "365",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.WebOrderTrimmingAmount); }, "365"},
        RoundTripCase{"TrimmingInYears", choose("cmbDeleteInterval", 3), "WebOrderTrimmingInterval", "3",
                      [](const TQmxWebstoreSetting& s) { return QString::number(s.WebOrderTrimmingInterval); }, "3"},
        // Order notification.
        RoundTripCase{"NotifyOn", check("chkNotifyOnOrder", true), "NotifyOnOrder", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.NotifyOnOrder); }, "yes"},
        RoundTripCase{"RunProgramOn", check("chkRunProgram", true), "RunProgram", "TRUE",
                      [](const TQmxWebstoreSetting& s) { return yesNo(s.bRunProgram); }, "yes"},
        RoundTripCase{"RunProgramPath", type("txtRunProgram", "/usr/bin/print order"), "RunProgramPath",
                      "/usr/bin/print order", [](const TQmxWebstoreSetting& s) { return s.RunProgramPAth; },
                      "/usr/bin/print order"},
        RoundTripCase{"RunProgramParams", type("txtRunProgramParams", "%s <%d> & \"x\""), "RunProgramParams",
                      "%s <%d> & \"x\"", [](const TQmxWebstoreSetting& s) { return s.RunProgramPArams; },
                      "%s <%d> & \"x\""}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// A pasted address passes the key filter; the profile keeps it as the store-address rule gives it.
TEST(OptionsDialog, APastedStoreAddressIsKeptNormalised)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    child<QLineEdit>(dialog, "txtURL")->setText(QStringLiteral("HTTPS://Shop.Example/web"));
    clickOK(dialog);
    EXPECT_EQ(world.profile().attribute(QStringLiteral("URL")), QStringLiteral("shop.example/web/store/"));
    EXPECT_EQ(world.settings->Setting().WebstoreURL, QStringLiteral("shop.example/web/store/"));
}

TEST(OptionsDialog, StartWithWindowsReachesTheRunValue)
{
    test::OptionsWorld world;
    ASSERT_TRUE(world.runValueExists());  // on by default, written at the first reading
    {
        // The first controller and dialog are gone before the second pair is made, so the unticked
        // box further down comes from what was stored and not from a live dialog.
        OptionsController controller(world.environment(), true);
        TfrmOptions dialog(controller, fullSetup());
        child<QCheckBox>(dialog, "chkAutoStart")->setChecked(false);
        clickOK(dialog);
    }
    EXPECT_FALSE(world.runValueExists());
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    EXPECT_FALSE(child<QCheckBox>(dialog, "chkAutoStart")->isChecked());
    // Ticking the box again covers the way back: the value that the first OK removed has to be
    // written anew.
    child<QCheckBox>(dialog, "chkAutoStart")->setChecked(true);
    clickOK(dialog);
    EXPECT_TRUE(world.runValueExists());
}

TEST(OptionsDialog, OpensWithStoredValuesKeptWithinTheirBounds)
{
    test::OptionsWorld world;
    // Each number lies outside its range, as if the file had been edited by hand. The dialog opens
    // with the nearest limit: 5 becomes 20, 99999 becomes 1000, 0 becomes 5 and 1000 becomes 365.
    // Interval 9 becomes 3, the last unit in the list.
    for (auto [key, text] : {std::pair{"BlockSizeASCII", "5"}, {"BlockSizeBinary", "99999"}, {"QmxMailRetryDelay", "0"},
                             {"WebOrderTrimmingAmount", "1000"}, {"WebOrderTrimmingInterval", "9"},
                             {"QmxMailCClist", "a@example.com,\"Ann Smith <ann@example.com>\",\"\""}})
        world.iniFile->WriteString(QStringLiteral("Settings"), QLatin1String(key), QLatin1String(text));
    // The keys above went straight into the configuration, so the record has to be read again
    // before the controller is made, or the dialog would open with the earlier values.
    world.settings->UpdateSettings(true);
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());

    EXPECT_EQ(child<QSlider>(dialog, "trkBlockASCII")->value(), 20);
    EXPECT_EQ(child<QSlider>(dialog, "trkBlockBinary")->value(), 1000);
    EXPECT_EQ(child<QSpinBox>(dialog, "intRetryDelay")->value(), 5);
    EXPECT_EQ(child<QSpinBox>(dialog, "iDeleteAmount")->value(), 365);
    EXPECT_EQ(child<QComboBox>(dialog, "cmbDeleteInterval")->currentIndex(), 3);
    // No TimedHours was written above, so this is the default interval.
    EXPECT_EQ(child<QComboBox>(dialog, "cmbSyncInterval")->currentText(), QStringLiteral("3 hours"));
    // The list is comma text: addresses are kept as typed, with blanks and an empty one too,
    // and written back the same.
    auto* emails = child<QListWidget>(dialog, "lstEmails");
    ASSERT_EQ(emails->count(), 3);
    EXPECT_EQ(emails->item(1)->text(), QStringLiteral("Ann Smith <ann@example.com>"));
    EXPECT_EQ(emails->item(2)->text(), QString());
    clickOK(dialog);
    EXPECT_EQ(world.storedKey(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist")),
              QStringLiteral("a@example.com,\"Ann Smith <ann@example.com>\",\"\""));
}

TEST(OptionsDialog, CancelLeavesEveryFileAndTheRecordAsTheyWere)
{
    test::OptionsWorld world;
    // Taken after the world is set up, so files written by the first reading belong to the
    // starting state and are not mistaken for changes.
    const QMap<QString, QByteArray> before = world.files();
    const QByteArray configInMemory = world.iniFile->getXMLAsStream();
    const OptionsValues recordBefore = OptionsValues::fromSetting(world.settings->Setting());
    {
        // The cashier gives the notification tree a first row; topLevelItem(0) below depends on
        // it.
        OptionsController controller(world.environment(), true,
                                     {{QStringLiteral("7"), QStringLiteral("Bea"), false}});
        TfrmOptions dialog(controller, fullSetup());
        child<QCheckBox>(dialog, "chkAutoStart")->setChecked(false);
        child<QLineEdit>(dialog, "txtUsername")->setText(QStringLiteral("someone"));
        child<QSpinBox>(dialog, "intRetryDelay")->setValue(77);
        // The purge is an action and not a stored value, so it would show up in events and not in
        // a file. That is why events is checked at the end.
        child<QCheckBox>(dialog, "chkPurgeCache")->setChecked(true);
        child<QTreeWidget>(dialog, "chkWhoToNotify")->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(child<QPushButton>(dialog, "CancelBtn"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Compared after the dialog and controller are destroyed, so a write during their destruction
    // would be noticed too. The configuration in memory is checked apart from the files, because a
    // changed value could sit there unsaved until a later save.
    EXPECT_EQ(world.files(), before);
    EXPECT_EQ(world.iniFile->getXMLAsStream(), configInMemory);
    EXPECT_EQ(OptionsValues::fromSetting(world.settings->Setting()), recordBefore);
    EXPECT_TRUE(world.events.isEmpty());
}

TEST(OptionsDialog, OKSavesEveryDocumentAndRemembersThePageAndTheCashiers)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true,
                                 {{QStringLiteral("7"), QStringLiteral("Bea"), false},
                                  {QStringLiteral("9"), QStringLiteral("Carl"), true}});
    TfrmOptions dialog(controller, fullSetup());
    dialog.showPage(OptionsPage::Customers);
    // Both cashiers are turned to the opposite of how they came in, Bea on and Carl off, so
    // neither stored value can be mistaken for an unchanged one.
    child<QTreeWidget>(dialog, "chkWhoToNotify")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    child<QTreeWidget>(dialog, "chkWhoToNotify")->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    child<QCheckBox>(dialog, "chkPurgeCache")->setChecked(true);
    clickOK(dialog);

    // The page open when OK is clicked is remembered by its number; Customers is stored as 6.
    EXPECT_EQ(world.storedKey(QStringLiteral("Settings"), QStringLiteral("LastPage")), QStringLiteral("6"));
    EXPECT_EQ(world.storedKey(QStringLiteral("Notify"), QStringLiteral("Cashier_7")), QStringLiteral("TRUE"));
    EXPECT_EQ(world.storedKey(QStringLiteral("Notify"), QStringLiteral("Cashier_9")), QStringLiteral("FALSE"));
    // The texts SAVED and ENCRYPTED: are looked for in the files themselves, which shows that both
    // documents were written and not just changed in memory.
    EXPECT_TRUE(world.files().value(world.tablesPath()).contains("SAVED"));
    EXPECT_TRUE(world.files().value(world.profilesPath()).contains("ENCRYPTED:"));
    EXPECT_EQ(world.events, QStringList{QStringLiteral("purge")});

    // The next opening starts on the remembered page and with the cashiers' choices.
    OptionsController again(world.environment(), true,
                            {{QStringLiteral("7"), QStringLiteral("Bea")}, {QStringLiteral("9"), QStringLiteral("Carl")}});
    // A page number of -1 asks for the remembered page, while 1 is taken as given and wins over
    // it.
    EXPECT_EQ(again.initialPage(-1), OptionsPage::Customers);
    EXPECT_EQ(again.initialPage(1), OptionsPage::Preferences);
    ASSERT_EQ(again.initialValues().cashiers.size(), 2);
    // The cashiers were passed to this controller without a notify flag, so Bea's true can only
    // come from the stored keys.
    EXPECT_TRUE(again.initialValues().cashiers[0].notify);
    EXPECT_FALSE(again.initialValues().cashiers[1].notify);
}

TEST(OptionsDialog, AFailedSaveIsLoggedAndTheLaterStepsStillRun)
{
    test::OptionsWorld world;
    // Makes the save of the profiles fail with this text, which then has to appear in the log
    // line.
    world.profilesSaveError = QStringLiteral("disk full");
    const QByteArray configBefore = world.files().value(world.configPath());
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    // Without a changed value the unchanged config.xml below would prove little; 77 is inside the
    // range, so the control does not alter it.
    child<QSpinBox>(dialog, "intRetryDelay")->setValue(77);
    clickOK(dialog);

    EXPECT_EQ(world.redLines(), QStringList{QStringLiteral("Failed during config save: disk full")});
    // config.xml comes after Profiles.XML in the same step: it keeps its old content.
    EXPECT_EQ(world.files().value(world.configPath()), configBefore);
    // The record still sees the values in memory.
    EXPECT_EQ(world.settings->Setting().QmxMailRetryDelay, 77);
}

TEST(OptionsDialog, AValueXMLCannotHoldIsReportedAndTheOtherStepsRun)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    // XML 1.0 does not allow the character with code 1 in a document. In the literal the hex
    // escape ends at the v; a following letter from a to f would be read as part of it.
    child<QLineEdit>(dialog, "txtRunProgramParams")->setText(QStringLiteral("bad\x01value"));
    clickOK(dialog);
    ASSERT_EQ(world.redLines().size(), 1);
    EXPECT_TRUE(world.redLines().first().startsWith(QStringLiteral("Failed to update settings: ")));
    // The failed settings step leaves one log line, and the tables document is still saved by its
    // own step.
    EXPECT_TRUE(world.files().value(world.tablesPath()).contains("SAVED"));
}

struct FirstSyncCase {
    const char* name;
    const char* url;
    const char* username;
    const char* password;
    // Whether OK is expected to request the first synchronisation.
    bool starts;
};

void PrintTo(const FirstSyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionsFirstSync : public ::testing::TestWithParam<FirstSyncCase> {};

TEST_P(OptionsFirstSync, StartsOnlyWithoutTablesAndWithCompleteCredentials)
{
    test::OptionsWorld world;
    // The second argument says whether table definitions exist; false puts the dialog into its
    // first-run form.
    OptionsController controller(world.environment(), false);
    TfrmOptions dialog(controller, fullSetup());
    // Without table definitions only the Setup page is offered.
    EXPECT_FALSE(child<QWidget>(dialog, "pnlLeftPane")->isVisibleTo(&dialog));
    // Page 4 is asked for, yet without tables the answer is Setup.
    EXPECT_EQ(controller.initialPage(4), OptionsPage::Setup);
    child<QLineEdit>(dialog, "txtURL")->setText(QLatin1String(GetParam().url));
    child<QLineEdit>(dialog, "txtUsername")->setText(QLatin1String(GetParam().username));
    child<QLineEdit>(dialog, "txtPassword")->setText(QLatin1String(GetParam().password));
    clickOK(dialog);
    // OK closes the dialog in any case; the event is the sign that the synchronisation was
    // requested.
    EXPECT_EQ(world.events.contains(QStringLiteral("first sync")), GetParam().starts);
}

// Two characters are enough for the username (an) and the password (pw), one is too few for
// either. An empty address is turned into the placeholder address, and that counts as not
// configured even with good credentials.
INSTANTIATE_TEST_SUITE_P(
    Credentials, OptionsFirstSync,
    ::testing::Values(FirstSyncCase{"Complete", "shop.example.com", "an", "pw", true},
                      FirstSyncCase{"PlaceholderAddress", "https://test.quillmart.invalid/store/", "anna", "pw", false},
                      FirstSyncCase{"EmptyAddressIsThePlaceholder", "", "anna", "pw", false},
                      FirstSyncCase{"ShortUsername", "shop.example.com", "a", "pw", false},
                      FirstSyncCase{"ShortPassword", "shop.example.com", "anna", "p", false}),
    [](const ::testing::TestParamInfo<FirstSyncCase>& info) { return std::string(info.param.name); });

TEST(OptionsDialog, TheWelcomePromptAppearsOnAFirstStartAndOpensTheSetupPage)
{
    test::OptionsWorld world;
    TQmxWebstoreSetting fresh = world.settings->Setting();
    // Parsing an empty text gives the address a new installation has, so the test does not repeat
    // the placeholder itself.
    fresh.WebstoreURL = ParseWebstoreURL({});
    int opened = 0;
    // The result says whether the prompt was shown, and the callback opens the setup page. The
    // call returns only after both, so the counter can be checked at once.
    EXPECT_TRUE(showWelcomeWhenUnconfigured(world.prompts, fresh, QStringLiteral("Qmx Sync"), QStringLiteral("3.1.0 Build 7"),
                                            [&] { ++opened; }));
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(world.prompts.shown.size(), 1);
    EXPECT_EQ(world.prompts.shown[0].caption, QStringLiteral("Welcome to Qmx Sync 3.1.0 Build 7"));
    EXPECT_TRUE(world.prompts.shown[0].text.startsWith(QStringLiteral("Before you can use Qmx Sync you must enter")));
    EXPECT_TRUE(world.prompts.shown[0].topMost);

    // Address, username and password are all filled in here. The call then returns false, and the
    // counter stays at 1 because the callback is not run again.
    TQmxWebstoreSetting configured = fresh;
    configured.WebstoreURL = QStringLiteral("shop.example.com/store/");
    configured.Username = QStringLiteral("anna");
    configured.Password = QStringLiteral("pw");
    EXPECT_FALSE(showWelcomeWhenUnconfigured(world.prompts, configured, QStringLiteral("Qmx Sync"),
                                             QStringLiteral("v3.1"), [&] { ++opened; }));
    EXPECT_EQ(opened, 1);
}

TEST(OptionsDialog, TheIntegrationLinkRunsTheHelperAndSaysWhenThereIsNothingToConfigure)
{
    struct Case {
        std::function<bool()> helper;
        QString shownText;  // empty: nothing shown
    };
    // The helper has three outcomes: true means it handled the configuration and nothing is shown,
    // false brings up a fixed note, and an exception is caught and its own text is shown under the
    // same caption.
    const QList<Case> cases{
        {[] { return true; }, {}},
        {[] { return false; }, QStringLiteral("This integration does not have any configurable attributes")},
        {[]() -> bool { throw EInOutError(QStringLiteral("helper cannot start")); }, QStringLiteral("helper cannot start")},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the recorded prompts apart, so the count of one below
        // belongs to this case alone.
        test::OptionsWorld world;
        OptionsEnvironment env = world.environment();
        // Replaced before the controller is made, because the controller is built from this
        // environment.
        env.configureIntegration = c.helper;
        OptionsController controller(env, true);
        controller.configureIntegration();
        if (c.shownText.isEmpty()) {
            EXPECT_TRUE(world.prompts.shown.isEmpty());
        } else {
            ASSERT_EQ(world.prompts.shown.size(), 1);
            EXPECT_EQ(world.prompts.shown[0].caption, QStringLiteral("No Config Available"));
            EXPECT_EQ(world.prompts.shown[0].text, c.shownText);
        }
    }
}

TEST(OptionsDialog, DependentControlsFollowTheirCheckBoxes)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    auto* trimming = child<QCheckBox>(dialog, "chkDeleteOldWebOrders");
    // Trimming is off in a new world, so the amount starts disabled; the dialog has to apply the
    // dependency when it opens and not only when the box is clicked.
    EXPECT_FALSE(child<QSpinBox>(dialog, "iDeleteAmount")->isEnabled());
    trimming->setChecked(true);
    EXPECT_TRUE(child<QSpinBox>(dialog, "iDeleteAmount")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(dialog, "cmbDeleteInterval")->isEnabled());
    child<QCheckBox>(dialog, "chkTimedSync")->setChecked(true);
    EXPECT_TRUE(child<QComboBox>(dialog, "cmbSyncInterval")->isEnabled());
    // Both directions are tested, since enabling alone would pass even if nothing disabled the
    // list again.
    child<QCheckBox>(dialog, "chkTimedSync")->setChecked(false);
    EXPECT_FALSE(child<QComboBox>(dialog, "cmbSyncInterval")->isEnabled());
}

TEST(OptionsDialog, WhatTheDatabaseAndDebuggingDoNotAllowIsDisabled)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true);
    OptionsDialogSetup setup = fullSetup();
    // Three flags, three effects: the block size sliders are disabled, the delivery and trimming
    // groups are disabled with a note as tooltip, and the page for follow-up emails is missing
    // from the tree.
    setup.blockSizesEditable = false;
    setup.customerTable = false;
    setup.followUpEmails = false;
    TfrmOptions dialog(controller, setup);
    EXPECT_FALSE(child<QSlider>(dialog, "trkBlockASCII")->isEnabled());
    EXPECT_FALSE(child<QSlider>(dialog, "trkBlockBinary")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "grpWebOrderDelivery")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "grpOrderTrimming")->isEnabled());
    EXPECT_EQ(child<QCheckBox>(dialog, "chkDownloadOrders")->toolTip(), noCustomerTableNote());
    // An invalid index means the page has no node in the tree, so the user cannot reach it; it is
    // not merely greyed out.
    EXPECT_FALSE(findOptionsPage(dialog.pageTree(), OptionsPage::FollowUpEmails).isValid());
    // No cashiers: the notification group is hidden and notifying off.
    EXPECT_TRUE(child<QWidget>(dialog, "grpNotify")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(dialog, "chkNotifyOnOrder")->isChecked());
}

TEST(OptionsDialog, TheTreeChoosesThePageAndItsHeading)
{
    test::OptionsWorld world;
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    auto* tree = child<QTreeView>(dialog, "trvMenu");
    // Changing the current index from code switches the page just as a click in the tree does,
    // because the dialog reacts to the change of the current item.
    tree->setCurrentIndex(findOptionsPage(dialog.pageTree(), OptionsPage::Notification));
    EXPECT_EQ(dialog.currentPage(), OptionsPage::Notification);
    // The position in the stack equals the number of the page, so the widgets in tabs must keep
    // the order of the OptionsPage values.
    EXPECT_EQ(child<QStackedWidget>(dialog, "tabs")->currentIndex(), static_cast<int>(OptionsPage::Notification));
    EXPECT_EQ(child<QLabel>(dialog, "lblName")->text(), QStringLiteral("Order Notification"));
    // The other way to change the page, by method call, has to update the heading as well. The
    // Setup heading is built from the title in the dialog setup.
    dialog.showPage(OptionsPage::Setup);
    EXPECT_EQ(child<QLabel>(dialog, "lblName")->text(), QStringLiteral("Qmx Sync (DEBUG BUILD) Setup"));
}

}  // namespace
}  // namespace qmx

namespace qmx {
namespace {

// One click on the carbon-copy list's buttons, with the row selected before and the input
// box's answer; nothing typed is checked, and the list is stored as comma text.
struct CarbonCopyCase {
    const char* name;
    const char* button;
    int selected;                   // -1: none
    std::optional<QString> answer;  // nullopt: the box is cancelled
    // Whether the click opens the input box; if not, caption, label and initial are not compared.
    bool asks;
    const char* caption;
    const char* label;
    const char* initial;
    // The complete list as comma text after OK, in its order.
    const char* stored;
};

// Prints the case name in failures, as for the other case types.
void PrintTo(const CarbonCopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class CarbonCopyList : public ::testing::TestWithParam<CarbonCopyCase> {};

TEST_P(CarbonCopyList, ChangesTheListAsTheButtonSaysAndOKStoresIt)
{
    const CarbonCopyCase& c = GetParam();
    test::OptionsWorld world;
    // Two plain addresses as the starting list, written before the record is read again, so the
    // list in the dialog opens with exactly these rows.
    world.iniFile->WriteString(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist"),
                               QStringLiteral("a@example.com,b@example.com"));
    world.settings->UpdateSettings(true);
    OptionsController controller(world.environment(), true);
    TfrmOptions dialog(controller, fullSetup());
    // Row -1 clears the current row, which is how the case without a selection is made.
    child<QListWidget>(dialog, "lstEmails")->setCurrentRow(c.selected);
    // The answer must be in place before the click, since the box is answered while the click is
    // being handled.
    world.prompts.answers = {c.answer};
    QTest::mouseClick(child<QPushButton>(dialog, c.button), Qt::LeftButton);

    // An ASSERT and not an EXPECT, because the checks below read asked[0].
    ASSERT_EQ(world.prompts.asked.size(), c.asks ? 1 : 0);
    if (c.asks) {
        EXPECT_EQ(world.prompts.asked[0].caption, QLatin1String(c.caption));
        EXPECT_EQ(world.prompts.asked[0].label, QLatin1String(c.label));
        EXPECT_EQ(world.prompts.asked[0].initial, QLatin1String(c.initial));
    }
    clickOK(dialog);
    // Converted to std::string so that the comparison with the C string goes by content and a
    // failure prints readable text.
    EXPECT_EQ(world.storedKey(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist")).toStdString(), c.stored);
}

// Entries with blanks are stored in quotes, so the added address keeps its leading blank, and an
// entry edited to nothing stays in the list as an empty pair of quotes. Edit and delete work on
// the selected row, add appends at the end. The case without a selection has an answer ready that
// must not be used.
INSTANTIATE_TEST_SUITE_P(
    Buttons, CarbonCopyList,
    ::testing::Values(
        CarbonCopyCase{"AddAppendsAsTyped", "btnAddMailCC", 0, QStringLiteral(" c d@example.com"), true,
                       "Email to add: ", "Add Email", "", "a@example.com,b@example.com,\" c d@example.com\""},
        CarbonCopyCase{"AddCancelled", "btnAddMailCC", 0, std::nullopt, true, "Email to add: ", "Add Email", "",
                       "a@example.com,b@example.com"},
        CarbonCopyCase{"EditStartsWithTheSelectedEntry", "btnEditMailCC", 1, QStringLiteral("x@example.com"), true,
                       "New Email Address: ", "Edit Email Address", "b@example.com", "a@example.com,x@example.com"},
        CarbonCopyCase{"EditToEmpty", "btnEditMailCC", 0, QString(), true, "New Email Address: ",
                       "Edit Email Address", "a@example.com", "\"\",b@example.com"},
        CarbonCopyCase{"EditCancelled", "btnEditMailCC", 0, std::nullopt, true, "New Email Address: ",
                       "Edit Email Address", "a@example.com", "a@example.com,b@example.com"},
        CarbonCopyCase{"EditWithoutSelectionAsksNothing", "btnEditMailCC", -1, QStringLiteral("x@example.com"), false,
                       "", "", "", "a@example.com,b@example.com"},
        CarbonCopyCase{"DeleteRemovesTheSelectedEntry", "btnDeleteMailCC", 0, std::nullopt, false, "", "", "",
                       "b@example.com"}),
    [](const ::testing::TestParamInfo<CarbonCopyCase>& info) { return std::string(info.param.name); });

TEST(OptionsDialog, VerboseDebuggingShowsThePageHelpContextAndTreeAddress)
{
    struct Case {
        OptionsPage page;
        const char* caption;
    };
    // Images and SyncSettings share the address 0,1 and differ only in the help context, so the
    // address alone does not identify a page.
    const QList<Case> cases{
        {OptionsPage::Customers, "Debug Help Context: 16 Path is: 2,0"},
        {OptionsPage::Images, "Debug Help Context: 13 Path is: 0,1"},
        {OptionsPage::SyncSettings, "Debug Help Context: 12 Path is: 0,1"},
        {OptionsPage::Notification, "Debug Help Context: 1 Path is: 3,0"},
    };
    test::OptionsWorld world;
    // Both settings run through the same pages: without the flag the title must stay the same
    // whichever page is chosen. OK is not clicked, so one world can serve both rounds.
    for (bool verbose : {false, true}) {
        OptionsController controller(world.environment(), true);
        OptionsDialogSetup setup = fullSetup();
        setup.showHelpContexts = verbose;
        TfrmOptions dialog(controller, setup);
        for (const Case& c : cases) {
            child<QTreeView>(dialog, "trvMenu")->setCurrentIndex(findOptionsPage(dialog.pageTree(), c.page));
            EXPECT_EQ(dialog.windowTitle(), verbose ? QLatin1String(c.caption) : QStringLiteral("Qmx Sync Configuration"));
        }
    }
}

}  // namespace
}  // namespace qmx
