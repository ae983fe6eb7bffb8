// The options dialog's work on the POS database: the customer-login columns, the
// committed-quantity trigger, the database group and the cashier list.
#include "ui/frm_options.h"

#include "common/xml_helpers.h"
#include "dao/wizard/quill_db_connection.h"
#include "mapping_editor_world.h"
#include "options_world.h"
#include "platform/qt_printers.h"
#include "pos_world.h"
#include "recording_session.h"
#include "support/mariadb_server.h"
#include "sync/customer_password_hashing.h"
#include "ui/frm_field_mappings.h"
#include "ui/mapping_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace qmx {
namespace {

using test::makeRows;
using test::OptionsWorld;
using test::PosBackend;
using test::PosWorld;
using test::RecordingSession;

// The lookup covers all nested widgets. A missing one is reported by name, but EXPECT does not
// leave the function, so the caller still receives the null pointer.
template <typename T>
T* child(const QWidget& dialog, const char* name)
{
    auto* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Sends a real mouse event rather than calling the slot, so a disabled button does not react.
void click(const QWidget& dialog, const char* button)
{
    QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
}

// As the user picks an entry: only the user's choice counts as a change.
void pick(QComboBox* box, const QString& text)
{
    // findText gives -1 for an entry the box does not hold. The ASSERT then leaves only this
    // helper; the calling test goes on with the failure recorded.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // Qt does not emit activated when the index is set from code, so without this line the dialog
    // would not take the change for the user's.
    Q_EMIT box->activated(index);
}

// Settings shared by the tests here; a test that needs more, such as a field mappings page, adds
// it to the returned copy.
OptionsDialogSetup dialogSetup()
{
    OptionsDialogSetup setup;
    setup.appTitle = QStringLiteral("Qmx Sync");
    setup.editionName = QStringLiteral("RMS");
    setup.profileName = QStringLiteral("Shop");
    setup.followUpEmails = true;
    setup.customerTable = true;
    return setup;
}

// The smallest document with a Customer table: no DEFINITION, only the given mapping elements.
QDomDocument customerTables(const QString& mappings)
{
    return parseWideStringXML(QStringLiteral("<TABLES VERSION=\"11\"><TABLE NAME=\"Customer\"><MAPPINGS>") + mappings
                                  + QStringLiteral("</MAPPINGS></TABLE></TABLES>"),
                              QStringLiteral("tables"));
}

QString mappingText(const QDomDocument& tables, const char* target)
{
    const QDomElement table = tables.documentElement().firstChildElement(QStringLiteral("TABLE"));
    for (QDomElement mapping = table.firstChildElement(QStringLiteral("MAPPINGS")).firstChildElement();
         !mapping.isNull(); mapping = mapping.nextSiblingElement()) {
        if (mapping.attribute(QStringLiteral("TARGET")) == QLatin1String(target))
            return mapping.text();
    }
    return QStringLiteral("<none>");
}

// The POS side of an options test: the environment's database on a session of the test's.
struct DatabaseHooks {
    QString provider = QStringLiteral("SQLOLEDB");
    QString server = QStringLiteral("till-1\\SQLEXPRESS");
    QString database = QStringLiteral("shop");
    TQuillDBType type = TQuillDBType::dbRMS;
    // Served through readCashiers at each call, so a configure hook that changes the list changes
    // what the dialog reads next.
    QList<OptionsCashier> cashiers;
    // Runs when the dialog asks for the database to be configured. The default does nothing, which
    // leaves the connection values as they were.
    std::function<void()> configure = [] {};
    // Statements handed to runCommand are only recorded here; they never reach the session.
    QStringList commands;
    // Handed over directly by on() and not through a callback, so tests set it before they call
    // on().
    bool hashed = false;

    // The callbacks capture this object and the session by reference, so both must outlive the
    // returned struct and everything that uses it.
    OptionsDatabase on(TQuillSyncDAOBase& dao, SqlSession& session)
    {
        return OptionsDatabase{.dao = dao,
                               .session = session,
                               .dbType = [this] { return type; },
                               .connectionValue =
                                   [this](const QString& key) {
                                       // A key other than these three gives a null string.
                                       return key == QLatin1String("Provider")          ? provider
                                              : key == QLatin1String("Data Source")     ? server
                                              : key == QLatin1String("Initial Catalog") ? database
                                                                                        : QString();
                                   },
                               .configure =
                                   [this, &session] {
                                       // The hook runs first, so the result tells whether the
                                       // session is open after the configuring.
                                       configure();
                                       return session.isOpen();
                                   },
                               .readCashiers = [this] { return cashiers; },
                               .runCommand = [this](const QString& sql) { commands.append(sql); },
                               .hashedPasswords = hashed};
    }
};

// One choice on the Customers page, from the mappings the table definitions hold to what OK
// leaves in the mappings and in the Cartwire row.
struct CustomerLoginCase {
    const char* name;
    const char* mappings;
    bool rowBefore;  // the installer left a row (0, 5)
    bool hashed;
    const char* shownUser;  // the entries the page opens with; "" for none
    const char* shownPass;
    bool userEditable;
    bool passEditable;
    const char* pickUser;  // null: left alone
    const char* pickPass;
    // True clicks OK, false Cancel. After Cancel the two mapping fields below are not compared,
    // because the whole document must be unchanged.
    bool ok;
    int storedUser;  // -1: no row
    // Not looked at when storedUser is -1.
    int storedPass;
    const char* userMapping;
    const char* passMapping;  // "hash of <column>": the hash-sending form for the column
};

// One case on one back end; the same table of cases runs on each.
struct CustomerLoginParam {
    PosBackend backend;
    CustomerLoginCase c;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const CustomerLoginParam& p, std::ostream* os)
{
    *os << p.c.name;
}

// The plain TEST cases further down may use the same suite name, because the parameterised suite
// is registered with its instantiation prefix, as EveryBackend/CustomerLoginColumns.
class CustomerLoginColumns : public ::testing::TestWithParam<CustomerLoginParam> {};

TEST_P(CustomerLoginColumns, ReachTheMappingsAndTheCartwireRowOnOKOnly)
{
    const CustomerLoginCase& c = GetParam().c;
    // The check for the server stands before PosWorld is constructed on that back end.
    if (GetParam().backend == PosBackend::MariaDB)
        QMX_REQUIRE_MARIADB();
    PosWorld pos(GetParam().backend);
    TQuillSyncDAOBase& dao = pos.world->dao;
    ASSERT_TRUE(dao.CreateSyncDatabaseTables({}, {}, false, false));
    // Whatever the table creation left in Cartwire is removed, so the case alone decides whether
    // the test starts with no row or with (0, 5).
    pos.exec(QStringLiteral("DELETE FROM Cartwire"));
    if (c.rowBefore)
        pos.exec(QStringLiteral("INSERT INTO Cartwire (webusernamefield, webpasswordfield) VALUES (0, 5)"));

    OptionsWorld world;
    QDomDocument tables = customerTables(QLatin1String(c.mappings));
    // Kept as text, since the document itself is edited in place; the Cancel case compares against
    // it.
    const QString tablesBefore = tables.toString();
    DatabaseHooks hooks;
    hooks.hashed = c.hashed;
    OptionsDatabase database = hooks.on(dao, pos.session);
    OptionsEnvironment env = world.environment();
    // A copied QDomDocument refers to the same tree, so what the dialog changes in the returned
    // copy shows up in tables and can be checked below.
    env.tableDocument = [&tables] { return tables; };
    env.database = &database;
    {
        // The inner scope destroys the dialog and its controller before the row and the mappings
        // are read, so the checks see only what was really left behind.
        OptionsController controller(env, true);
        TfrmOptions dialog(controller, dialogSetup());
        dialog.showPage(OptionsPage::Customers);
        auto* user = child<QComboBox>(dialog, "cmbCustUser");
        auto* pass = child<QComboBox>(dialog, "cmbCustPass");
        // The opening state is checked before any pick, so it can come only from the mappings and
        // not from a choice made here.
        EXPECT_EQ(user->currentText(), QLatin1String(c.shownUser));
        EXPECT_EQ(pass->currentText(), QLatin1String(c.shownPass));
        EXPECT_EQ(user->isEnabled(), c.userEditable);
        EXPECT_EQ(pass->isEnabled(), c.passEditable);
        // A null entry leaves the box untouched. That differs from picking the entry already
        // shown, which would count as a change.
        if (c.pickUser)
            pick(user, QLatin1String(c.pickUser));
        if (c.pickPass)
            pick(pass, QLatin1String(c.pickPass));
        click(dialog, c.ok ? "OKBtn" : "CancelBtn");
    }
    EXPECT_TRUE(world.redLines().isEmpty()) << world.redLines().join(u'\n').toStdString();

    const auto rows = pos.query(QStringLiteral("SELECT webusernamefield, webpasswordfield FROM Cartwire"));
    // A negative storedUser means the table must still be empty: no row was there before and
    // nothing was chosen.
    if (c.storedUser < 0) {
        EXPECT_EQ(rows->recordCount(), 0);
    } else {
        ASSERT_EQ(rows->recordCount(), 1);
        EXPECT_EQ(rows->field(QStringLiteral("webusernamefield")).asInt32(), c.storedUser);
        EXPECT_EQ(rows->field(QStringLiteral("webpasswordfield")).asInt32(), c.storedPass);
    }
    // Comparing the whole text also catches changes outside the two customer mappings.
    if (!c.ok) {
        EXPECT_EQ(tables.toString(), tablesBefore);
        return;
    }
    EXPECT_EQ(mappingText(tables, "customer_username"), QLatin1String(c.userMapping));
    QString passMapping = QLatin1String(c.passMapping);
    // "hash of " is 8 characters long, so "hash of CustomText1" leaves "CustomText1". The expected
    // source is then built with this test's dao, because the case table serves two back ends and
    // cannot hold one fixed text.
    if (passMapping.startsWith(QLatin1String("hash of ")))
        passMapping = buildPasswordFieldMappingFromName(dao, passMapping.mid(8), true);
    EXPECT_EQ(mappingText(tables, "customer_password"), passMapping);

    // The next opening shows the choice again, read from the mappings.
    OptionsController again(env, true);
    TfrmOptions reopened(again, dialogSetup());
    // In the hashed case the mapping now holds the hash-sending form, and the password box must
    // still read "CustomText1" out of it.
    if (c.pickUser) {
        EXPECT_EQ(child<QComboBox>(reopened, "cmbCustUser")->currentText(), QLatin1String(c.pickUser));
    }
    if (c.pickPass) {
        EXPECT_EQ(child<QComboBox>(reopened, "cmbCustPass")->currentText(), QLatin1String(c.pickPass));
    }
}

// Agrees with the row (0, 5) that a case may start from: AccountNumber is stored as 0 and
// CustomText5 as 5.
const char* const kBothMappings = "<MAPPING TARGET=\"customer_username\">AccountNumber</MAPPING>"
                                  "<MAPPING TARGET=\"customer_password\">CustomText5</MAPPING>";

// The stored number follows the column: AccountNumber is 0, and CustomText1 to CustomText5 are 1
// to 5. Without a password mapping the password number is 6, as in the case that ends with (5, 6).
// A username the list does not know shows an empty box and is stored as 0, while its mapping stays
// as it was. LOWER(CustomText4) is still recognised as CustomText4 in the password box.
const CustomerLoginCase kCustomerLoginCases[] = {
    {"BothColumnsUpdateTheRow", kBothMappings, true, false, "AccountNumber", "CustomText5", true, true, "CustomText2",
     "CustomText3", true, 2, 3, "CustomText2", "CustomText3"},
    {"AMissingRowIsInserted", kBothMappings, false, false, "AccountNumber", "CustomText5", true, true, "CustomText4",
     "CustomText1", true, 4, 1, "CustomText4", "CustomText1"},
    {"AccountNumberIsTheFirstUsernameColumn",
     "<MAPPING TARGET=\"customer_username\">CustomText1</MAPPING>"
     "<MAPPING TARGET=\"customer_password\">CustomText2</MAPPING>",
     true, false, "CustomText1", "CustomText2", true, true, "AccountNumber", nullptr, true, 0, 2, "AccountNumber",
     "CustomText2"},
    {"AHashedPasswordSendsTheHashAndIsReadBack", kBothMappings, true, true, "AccountNumber", "CustomText5", true, true,
     nullptr, "CustomText1", true, 0, 1, "AccountNumber", "hash of CustomText1"},
    {"WithoutAPasswordMappingNoColumnIsStored", "<MAPPING TARGET=\"customer_username\">CustomText3</MAPPING>", true,
     false, "CustomText3", "", true, false, "CustomText5", nullptr, true, 5, 6, "CustomText5", "<none>"},
    {"AnUnknownUsernameShowsNoEntry",
     "<MAPPING TARGET=\"customer_username\">Customer.EmailAddress</MAPPING>"
     "<MAPPING TARGET=\"customer_password\">LOWER(CustomText4)</MAPPING>",
     true, false, "", "CustomText4", true, true, nullptr, "CustomText2", true, 0, 2, "Customer.EmailAddress",
     "CustomText2"},
    {"NothingChosenWritesNothing", kBothMappings, false, false, "AccountNumber", "CustomText5", true, true, nullptr,
     nullptr, true, -1, 0, "AccountNumber", "CustomText5"},
    {"CancelLeavesRowAndMappings", kBothMappings, true, false, "AccountNumber", "CustomText5", true, true,
     "CustomText2", "CustomText3", false, 0, 5, "", ""},
};

// Pairs each case with each back end, so the 8 cases give 16 tests.
std::vector<CustomerLoginParam> customerLoginParams()
{
    std::vector<CustomerLoginParam> params;
    for (PosBackend backend : {PosBackend::SQLite, PosBackend::MariaDB}) {
        for (const CustomerLoginCase& c : kCustomerLoginCases)
            params.push_back({backend, c});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(
    EveryBackend, CustomerLoginColumns, ::testing::ValuesIn(customerLoginParams()),
    [](const ::testing::TestParamInfo<CustomerLoginParam>& info) {
        // Gives names such as SQLite_BothColumnsUpdateTheRow. The back end has to be part of the
        // name, because the same case name occurs once for each of them and test names must be
        // unique.
        return std::string(info.param.backend == PosBackend::SQLite ? "SQLite_" : "MariaDB_") + info.param.c.name;
    });

TEST(CustomerLoginColumns, WithoutACustomerTableBothBoxesAreDisabled)
{
    OptionsWorld world;
    // The document holds only an Item table, although dialogSetup() still reports a customer
    // table.
    QDomDocument tables = parseWideStringXML(QStringLiteral("<TABLES><TABLE NAME=\"Item\"/></TABLES>"), {});
    OptionsEnvironment env = world.environment();
    env.tableDocument = [&tables] { return tables; };
    OptionsController controller(env, true);
    TfrmOptions dialog(controller, dialogSetup());
    EXPECT_FALSE(child<QComboBox>(dialog, "cmbCustUser")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(dialog, "cmbCustPass")->isEnabled());
}

TEST(CustomerLoginColumns, ARowThatCannotBeWrittenIsLoggedAndTheMappingsAreStillSaved)
{
    RecordingSession session(QStringLiteral("Provider=SQLite;Data Source=/tmp/none.db"));
    // Makes statements that mention Cartwire fail with this message, as on a database where the
    // table was never created.
    session.failOn(QStringLiteral("Cartwire"), QStringLiteral("no such table: Cartwire"));
    OptionsWorld world;
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), debugLog.debugger());
    // The dao and the hooks use the same failing session.
    dao.reconfigure(session);
    DatabaseHooks hooks;
    OptionsDatabase database = hooks.on(dao, session);
    QDomDocument tables = customerTables(QLatin1String(kBothMappings));
    OptionsEnvironment env = world.environment();
    env.tableDocument = [&tables] { return tables; };
    env.database = &database;
    OptionsController controller(env, true);
    TfrmOptions dialog(controller, dialogSetup());
    // A pick is needed to reach the failing write: with nothing chosen, OK leaves the row alone.
    pick(child<QComboBox>(dialog, "cmbCustUser"), QStringLiteral("CustomText1"));
    click(dialog, "OKBtn");

    // Exactly one line is expected, and only its start is compared; what follows the prefix is
    // left open.
    ASSERT_EQ(world.redLines().size(), 1);
    EXPECT_TRUE(world.redLines()[0].startsWith(QStringLiteral("Failed to update db config: ")));
    EXPECT_EQ(mappingText(tables, "customer_username"), QStringLiteral("CustomText1"));
    // The failed row write must not stop the later work of OK: the new mapping is in the document
    // and the table file was written too.
    EXPECT_TRUE(world.files().value(world.tablesPath()).contains("SAVED"));
}

// An edit of a customer mapping on the Field Mappings page, with the real page and editor over
// a SQLite POS database, as the Customers page and OK then see it.
struct CustomerMappingEditCase {
    const char* name;
    bool hashed;
    const char* pickUser;  // picked on the Customers page before the edit; null for none
    const char* target;
    const char* source;  // typed as an expression
    // False clicks Cancel. The row must then stay at (0, 5), although the edited mapping is
    // already saved.
    bool ok;
    const char* shownUser;  // the Customers page after the edit
    const char* shownPass;
    // Expected Cartwire numbers after the dialog has closed, starting from (0, 5).
    int storedUser;
    int storedPass;
    const char* userMapping;  // in Tables.XML afterwards
    const char* passMapping;
};

void PrintTo(const CustomerMappingEditCase& c, std::ostream* os)
{
    *os << c.name;
}

// Unlike customerTables() it has a DEFINITION with a primary table and key, because the editor
// tests a typed source on the real Customer table before it takes it.
const QString kCustomerTable = QStringLiteral(
    "<TABLE NAME=\"Customer\"><DEFINITION><PRIMARYTABLE>Customer</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Customer.ID</MAPPING>"
    "<MAPPING TARGET=\"customer_username\">AccountNumber</MAPPING>"
    "<MAPPING TARGET=\"customer_password\">CustomText5</MAPPING></MAPPINGS></TABLE>");

// WithParamInterface is used in place of TestWithParam, because the fixture already derives from
// testing::Test and must not inherit it a second time.
class CustomerMappingEdits : public test::MappingEditorTest,
                             public ::testing::WithParamInterface<CustomerMappingEditCase> {
protected:
    void SetUp() override
    {
        // The base opens the connection and builds the world and the dao that the lines below use,
        // so it has to run first.
        MappingEditorTest::SetUp();
        session.execute(QStringLiteral("CREATE TABLE Customer (ID integer PRIMARY KEY, AccountNumber varchar(20), "
                                       "CustomText1 varchar(30), CustomText2 varchar(30), CustomText3 varchar(30), "
                                       "CustomText4 varchar(30), CustomText5 varchar(30))"),
                        {});
        session.execute(QStringLiteral("INSERT INTO Customer VALUES (1, 'A1', 'a', 'b', 'c', 'd', 'e')"), {});
        ASSERT_TRUE(world->dao.CreateSyncDatabaseTables({}, {}, false, false));
        // Leaves exactly one row, (0, 5), which matches the mappings in kCustomerTable; a number
        // that differs afterwards was written by the dialog.
        session.execute(QStringLiteral("DELETE FROM Cartwire"), {});
        session.execute(QStringLiteral("INSERT INTO Cartwire (webusernamefield, webpasswordfield) VALUES (0, 5)"), {});
        // Replaces the Item tables loaded by the base with the Customer table alone and builds a
        // new editor on them.
        reopen(kCustomerTable);
    }

    // Returns the username number first and the password number second, and expects the table to
    // hold exactly one row.
    QList<int> cartwireRow()
    {
        const SqlRows rows = session.open(QStringLiteral("SELECT webusernamefield, webpasswordfield FROM Cartwire"), {});
        EXPECT_EQ(rows.size(), 1);
        return {rows.field(0, QStringLiteral("webusernamefield")).asInt32(),
                rows.field(0, QStringLiteral("webpasswordfield")).asInt32()};
    }
};

TEST_P(CustomerMappingEdits, TheCustomersPageFollowsAndOKWritesRowAndMappingsAlike)
{
    const CustomerMappingEditCase& c = GetParam();
    OptionsWorld options;
    DatabaseHooks hooks;
    hooks.hashed = c.hashed;
    OptionsDatabase database = hooks.on(world->dao, session);
    OptionsEnvironment env = options.environment();
    env.database = &database;
    // The same document the editor was built on in reopen(), so the Customers page and the mapping
    // page work on one set of mappings.
    env.tableDocument = [this] { return world->tables.TableXML(); };
    // Goes through the same saver as the editor's own saves. That saver reports failure by its
    // result, so the hook turns false into an exception to keep OK from passing over a failed
    // save.
    env.saveTableFile = [this] {
        if (!saving->save(false, prompts, QStringLiteral("Configuration")))
            throw EInOutError(QStringLiteral("Tables.XML was not saved"));
    };
    OptionsDialogSetup setup = dialogSetup();
    // The last argument plays the user in the source dialog: it switches to the expression view if
    // needed, types the source and accepts. isHidden is asked because it tells whether the widget
    // itself was hidden, even while the dialog is not on screen.
    setup.createFieldMappingsPage = [this, &c](QWidget* parent) -> QWidget* {
        return new FieldMappingsPage(
            *editor, [] { return std::nullopt; }, [] { return QString(); }, parent, [&c](TfrmWebField& dialog) {
                // The user switches from the column list to an expression.
                if (!child<QComboBox>(dialog, "cmbFieldSelect")->isHidden())
                    child<QPushButton>(dialog, "btnAdvancedMode")->click();
                child<QPlainTextEdit>(dialog, "txtFieldSource")->setPlainText(QLatin1String(c.source));
                dialog.accept();
            });
    };
    {
        OptionsController controller(env, true);
        TfrmOptions dialog(controller, std::move(setup));
        // Both boxes are fetched once, before the pages change, and are read again after the edit.
        auto* user = child<QComboBox>(dialog, "cmbCustUser");
        auto* pass = child<QComboBox>(dialog, "cmbCustPass");
        // Made before the edit, so a case can show which of the two wins: an edit of the same
        // mapping replaces the pick, an edit of the other one leaves it standing.
        if (c.pickUser)
            pick(user, QLatin1String(c.pickUser));
        dialog.showPage(OptionsPage::FieldMappings);
        auto* page = dialog.findChild<FieldMappingsPage*>();
        // Stops here on a missing page, because the pointer is used right after.
        ASSERT_NE(page, nullptr);
        const QModelIndex edited = editor->model().findMapping(editor->model().findTable(QStringLiteral("Customer")),
                                                               QLatin1String(c.target));
        ASSERT_TRUE(edited.isValid());
        // The edit call takes no argument, so the mapping has to be made the current entry of the
        // tree first.
        page->tree()->setCurrentIndex(edited);
        const QByteArray storedBefore = test::readAll(world->tablesPath());
        page->EditFieldMapping();
        // A source that fails its test is not saved, which would leave the file as it was.
        // Stopping here names that cause instead of letting the later comparisons fail.
        ASSERT_NE(test::readAll(world->tablesPath()), storedBefore) << "the source did not run";

        dialog.showPage(OptionsPage::Customers);
        // Read before OK or Cancel is clicked, so the page must have followed the edit by being
        // shown again and not by a new opening of the dialog.
        EXPECT_EQ(user->currentText(), QLatin1String(c.shownUser));
        EXPECT_EQ(pass->currentText(), QLatin1String(c.shownPass));
        click(dialog, c.ok ? "OKBtn" : "CancelBtn");
    }
    EXPECT_TRUE(options.redLines().isEmpty()) << options.redLines().join(u'\n').toStdString();

    // After Cancel this is still (0, 5), while the file read below already holds the edited
    // mapping.
    EXPECT_EQ(cartwireRow(), (QList<int>{c.storedUser, c.storedPass}));
    // The mapping page saved the edit at once, whatever closed the dialog.
    const QByteArray storedAfter = test::readAll(world->tablesPath());
    // Parsed from the bytes on disk and not taken from the document in memory, so a change that
    // was never saved would show.
    const QDomDocument stored = parseWideStringXML(QString::fromUtf8(storedAfter), QStringLiteral("tables"));
    EXPECT_EQ(mappingText(stored, "customer_username"), QLatin1String(c.userMapping));
    EXPECT_EQ(mappingText(stored, "customer_password"), QLatin1String(c.passMapping));
}

// Starting from AccountNumber and CustomText5, an edit of the username to CustomText2 gives (2,
// 5). With CustomText4 picked before, the same edit still gives (2, 5), but an edit of the
// password to CustomText1 keeps the pick and gives (4, 1). UPPER(AccountNumber) matches no entry,
// so the box is empty and 0 is stored.
const CustomerMappingEditCase kCustomerMappingEdits[] = {
    {"AUsernameColumn", false, nullptr, "customer_username", "CustomText2", true, "CustomText2", "CustomText5", 2, 5,
     "CustomText2", "CustomText5"},
    {"APasswordColumnKeepsItsPlainSourceWhereHashingIsOn", true, nullptr, "customer_password", "CustomText3", true,
     "AccountNumber", "CustomText3", 0, 3, "AccountNumber", "CustomText3"},
    {"AnExpressionShowsNoEntryAndStoresTheFirstColumn", false, nullptr, "customer_username", "UPPER(AccountNumber)",
     true, "", "CustomText5", 0, 5, "UPPER(AccountNumber)", "CustomText5"},
    {"TheEditOverridesAnEarlierPick", false, "CustomText4", "customer_username", "CustomText2", true, "CustomText2",
     "CustomText5", 2, 5, "CustomText2", "CustomText5"},
    {"APickOfTheOtherBoxStillCounts", false, "CustomText4", "customer_password", "CustomText1", true, "CustomText4",
     "CustomText1", 4, 1, "CustomText4", "CustomText1"},
    {"CancelLeavesTheRowAndKeepsTheSavedEdit", false, nullptr, "customer_username", "CustomText2", false,
     "CustomText2", "CustomText5", 0, 5, "CustomText2", "CustomText5"},
};

INSTANTIATE_TEST_SUITE_P(OnTheFieldMappingsPage, CustomerMappingEdits, ::testing::ValuesIn(kCustomerMappingEdits),
                         [](const ::testing::TestParamInfo<CustomerMappingEditCase>& info) {
                             return std::string(info.param.name);
                         });

// The trigger box on the Synchronization Settings page, on the SQL an RMS database would get.
struct TriggerCase {
    const char* name;
    bool connected;
    TQuillDBType type;
    // What the exists query answers. The box can still show unchecked when this is true, if the
    // query fails or is not run.
    bool present;
    const char* failOn;  // a statement that fails; null for none
    bool enabled;        // the box when the page shows
    bool shownChecked;
    // The exists query comes first in each list that is not empty, because the click tests the
    // trigger again before it changes anything.
    QStringList statements;  // run by a click on the box, after the page showed
    QStringList commands;    // run tolerantly by the click
};

void PrintTo(const TriggerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommittedQuantityTriggerBox : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(CommittedQuantityTriggerBox, ActsAtOnceOnlyOnAConnectedRMSDatabase)
{
    const TriggerCase& c = GetParam();
    RecordingSession session(QStringLiteral("Provider=SQLOLEDB;Data Source=till-1"), c.connected);
    // A query that mentions TriggerExists gets one row with 1 or 0 in that column.
    session.answer(QStringLiteral("TriggerExists"), makeRows({QStringLiteral("TriggerExists")}, {{c.present ? 1 : 0}}));
    if (c.failOn)
        session.failOn(QLatin1String(c.failOn));
    OptionsWorld world;
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), debugLog.debugger());
    DatabaseHooks hooks;
    hooks.type = c.type;
    OptionsDatabase database = hooks.on(dao, session);
    OptionsEnvironment env = world.environment();
    env.database = &database;
    // Taken before the controller exists, so a file written at any point up to Cancel would show
    // in the comparison at the end.
    const QMap<QString, QByteArray> filesBefore = world.files();

    OptionsController controller(env, true);
    TfrmOptions dialog(controller, dialogSetup());
    auto* box = child<QCheckBox>(dialog, "chkIncludeWeborderCommitted");
    // The box starts disabled in every case; its real state is settled only when its page is
    // shown.
    EXPECT_FALSE(box->isEnabled());
    dialog.showPage(OptionsPage::SyncSettings);
    EXPECT_EQ(box->isEnabled(), c.enabled);
    EXPECT_EQ(box->isChecked(), c.shownChecked);
    // Showing the trigger's state runs nothing but the test.
    for (const QString& text : session.texts())
        EXPECT_EQ(text, CommittedQuantityTrigger::existsQuery());
    // Drops the query made by showing the page, so the list below holds only what the click sends.
    session.clear();

    // With the box forced open, the click still has to send nothing when the database is not a
    // connected RMS one, so the guard is tested in the handler and not only in the enabled state.
    if (!c.enabled)
        box->setEnabled(true);  // a disabled box could not be clicked at all
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(session.texts(), c.statements);
    // The touch statement goes through runCommand and not through the session, so it is found here
    // and not in the session's texts.
    EXPECT_EQ(hooks.commands, c.commands);
    // A failure leaves the box as the user set it.
    EXPECT_EQ(box->isChecked(), !c.shownChecked);

    // The change is made now, not on OK: Cancel writes no file and runs nothing more.
    session.clear();
    click(dialog, "CancelBtn");
    EXPECT_TRUE(session.texts().isEmpty());
    // Compares the names and contents of the files with those from before the dialog was opened.
    EXPECT_EQ(world.files(), filesBefore);
}

const QString kExists = CommittedQuantityTrigger::existsQuery();

// In AFailedCreateTouchesNothing the create statement is listed because the session records it
// even though it fails, and no touch follows. In AFailedTestChangesNothing the trigger is present,
// but the query fails on "sysobjects": the box shows unchecked, and the click sends the query once
// more and stops there, without a create or a drop.
INSTANTIATE_TEST_SUITE_P(
    Databases, CommittedQuantityTriggerBox,
    ::testing::Values(
        TriggerCase{"NotConnected", false, TQuillDBType::dbRMS, false, nullptr, false, false, {}, {}},
        TriggerCase{"POS2009", true, TQuillDBType::dbPOS2009, false, nullptr, false, false, {}, {}},
        TriggerCase{"OtherBackEnd", true, TQuillDBType::dbUnknown, true, nullptr, false, false, {}, {}},
        TriggerCase{"TickingCreatesAndTouchesOneOrder",
                    true,
                    TQuillDBType::dbRMS,
                    false,
                    nullptr,
                    true,
                    false,
                    {kExists, CommittedQuantityTrigger::createStatement()},
                    {CommittedQuantityTrigger::touchStatement()}},
        TriggerCase{"UntickingDrops",
                    true,
                    TQuillDBType::dbRMS,
                    true,
                    nullptr,
                    true,
                    true,
                    {kExists, CommittedQuantityTrigger::dropStatement()},
                    {}},
        TriggerCase{"AFailedCreateTouchesNothing",
                    true,
                    TQuillDBType::dbRMS,
                    false,
                    "CREATE TRIGGER",
                    true,
                    false,
                    {kExists, CommittedQuantityTrigger::createStatement()},
                    {}},
        TriggerCase{"AFailedTestChangesNothing",
                    true,
                    TQuillDBType::dbRMS,
                    true,
                    "sysobjects",
                    true,
                    false,
                    {kExists},
                    {}}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// The other trigger tests compare against the same functions that produce the SQL, so a changed
// text would pass them. Here the texts are written out, including spacing and letter case.
TEST(CommittedQuantityTriggerBox, SendsTheTriggerAsRMSExpectsIt)
{
    EXPECT_EQ(CommittedQuantityTrigger::existsQuery(),
              QStringLiteral("select CASE WHEN exists (select * from sysobjects where id = "
                             "object_id('tr_QuillmartWeboRderCommitted')\n and (type = 'TR')) THEN 1 ELSE 0 END as "
                             "TriggerExists"));
    EXPECT_EQ(CommittedQuantityTrigger::dropStatement(), QStringLiteral("DROP TRIGGER tr_QuillmartWeboRderCommitted"));
    EXPECT_EQ(CommittedQuantityTrigger::touchStatement(),
              QStringLiteral("UPDATE Exchange SET lastupdated=GETDATE() WHERE ID IN (SELECT TOP 1 ID FROM Exchange)"));
    // The long create statement is checked by its start, its end and the conditions between them,
    // not character by character.
    const QString create = CommittedQuantityTrigger::createStatement();
    EXPECT_TRUE(create.startsWith(
        QStringLiteral("CREATE TRIGGER tr_QuillmartWebOrderCommitted ON [Exchange] FOR  UPDATE AS set nocount on ")));
    for (const char* part : {"[Order].Type IN (2, 4,5)", "[Order].Closed = 0", "FROM quillmart_weborderdetail",
                             "where status=0", "item_lastcommitted <> item_quantity return"})
        EXPECT_TRUE(create.contains(QLatin1String(part))) << part;
    EXPECT_TRUE(create.endsWith(QStringLiteral(" return")));
}

// Every text a widget of the dialog shows.
QStringList shownTexts(const QWidget& dialog)
{
    // Gathers the window title and the texts of line edits, labels and group boxes at any depth,
    // including those on pages that are not being shown.
    QStringList texts{dialog.windowTitle()};
    for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        texts.append(edit->text());
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts.append(label->text());
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
        texts.append(group->title());
    return texts;
}

TEST(DatabaseGroup, ShowsServerAndDatabaseAndFollowsTheConfiguredDatabase)
{
    // The real connection's reading of its string, which carries a password.
    TQuillDBConnection connection;
    connection.setConnectionString(QStringLiteral(
        "Provider=SQLOLEDB.1;Password=hunter2;Persist Security Info=True;User ID=sa;Initial Catalog=shop;"
        "Data Source=till-1\\SQLEXPRESS"));
    // The session gets the full string with the password in it, so the check at the end has
    // something that could leak.
    RecordingSession session(connection.connectionString());
    OptionsWorld world;
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), debugLog.debugger());
    DatabaseHooks hooks;
    hooks.cashiers = {{QStringLiteral("7"), QStringLiteral("Bea")}, {QStringLiteral("9"), QStringLiteral("Carl")}};
    // Acts as the user choosing another database while the button's handler runs: the connection
    // string changes and a third cashier appears.
    hooks.configure = [&] {
        connection.setConnectionString(QStringLiteral(
            "Provider=MSOLEDBSQL;Password=s3cond;User ID=sa;Initial Catalog=backoffice;Data Source=hq"));
        hooks.cashiers.append({QStringLiteral("11"), QStringLiteral("Dora")});
    };
    OptionsDatabase database = hooks.on(dao, session);
    // Replaces the fixed answers of the hooks with the real parsing of the connection string. It
    // reads the connection at each call, so the values after configuring come from the new string.
    database.connectionValue = [&connection](const QString& key) { return connection.GetConnectionStringValue(key); };
    OptionsEnvironment env = world.environment();
    env.database = &database;
    OptionsController controller(env, true, hooks.cashiers);
    TfrmOptions dialog(controller, dialogSetup());

    // The provider is shown as the string gives it, with its ".1" suffix.
    EXPECT_EQ(child<QGroupBox>(dialog, "grpDatabase")->title(), QStringLiteral("RMS Database Details (SQLOLEDB.1)"));
    EXPECT_EQ(child<QLineEdit>(dialog, "txtDbServer")->text(), QStringLiteral("till-1\\SQLEXPRESS"));
    EXPECT_EQ(child<QLineEdit>(dialog, "txtDbName")->text(), QStringLiteral("shop"));
    EXPECT_TRUE(child<QLineEdit>(dialog, "txtDbServer")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>(dialog, "txtDbName")->isReadOnly());
    auto* cashiers = child<QTreeWidget>(dialog, "chkWhoToNotify");
    ASSERT_EQ(cashiers->topLevelItemCount(), 2);
    // Ticks Carl, the second of the two, so that the refilled list can show whether the tick was
    // kept.
    cashiers->topLevelItem(1)->setCheckState(0, Qt::Checked);

    click(dialog, "btnTestDb");
    // A changed back end shows at once, and the list holds each cashier once, keeping the
    // tick given before.
    EXPECT_EQ(child<QGroupBox>(dialog, "grpDatabase")->title(), QStringLiteral("RMS Database Details (MSOLEDBSQL)"));
    EXPECT_EQ(child<QLineEdit>(dialog, "txtDbServer")->text(), QStringLiteral("hq"));
    EXPECT_EQ(child<QLineEdit>(dialog, "txtDbName")->text(), QStringLiteral("backoffice"));
    // The list read after configuring has Bea, Carl and Dora. Adding those to the two already
    // shown would give 5 rows, so 3 shows that nobody is listed twice.
    ASSERT_EQ(cashiers->topLevelItemCount(), 3);
    QStringList listed;
    // Unchecked is 0, so only ticked rows get the plus sign, and "Carl+" checks name, place and
    // tick at once.
    for (int row = 0; row < cashiers->topLevelItemCount(); ++row)
        listed.append(cashiers->topLevelItem(row)->text(0) + (cashiers->topLevelItem(row)->checkState(0) ? "+" : ""));
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Bea"), QStringLiteral("Carl+"), QStringLiteral("Dora")}));
    EXPECT_FALSE(child<QWidget>(dialog, "grpNotify")->isHidden());

    // Runs after the change of database, so texts left from the first connection string and texts
    // made from the second are both covered.
    for (const QString& text : shownTexts(dialog)) {
        EXPECT_FALSE(text.contains(QLatin1String("hunter2"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("s3cond"))) << text.toStdString();
    }
}

TEST(DatabaseGroup, ADatabaseWithoutCashiersHidesTheNotificationAfterConfiguring)
{
    RecordingSession session(QStringLiteral("Provider=SQLOLEDB;Data Source=till-1"));
    OptionsWorld world;
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), debugLog.debugger());
    DatabaseHooks hooks;
    hooks.cashiers = {{QStringLiteral("7"), QStringLiteral("Bea")}};
    // The first list has one cashier and the list read after configuring has none, so the dialog
    // must react to the change and not only to an empty list at the start.
    hooks.configure = [&] { hooks.cashiers.clear(); };
    OptionsDatabase database = hooks.on(dao, session);
    OptionsEnvironment env = world.environment();
    env.database = &database;
    OptionsController controller(env, true, hooks.cashiers);
    TfrmOptions dialog(controller, dialogSetup());
    // Ticked beforehand so that the last check means something: the tick has to be taken away, not
    // just hidden with its group.
    child<QCheckBox>(dialog, "chkNotifyOnOrder")->setChecked(true);
    click(dialog, "btnTestDb");
    EXPECT_TRUE(child<QWidget>(dialog, "grpNotify")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(dialog, "chkNotifyOnOrder")->isChecked());
}

}  // namespace
}  // namespace qmx
