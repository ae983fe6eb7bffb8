/*
 * Checks how TableDefinitions loads Tables.XML from the profile folder, fills in missing stamps,
 * runs an upgrade and saves with or without a backup. The fixture records log lines and
 * documentChanged signals, so a test can compare the held document, the bytes on disk, the backups
 * and the order of the signals. Tests that need a failing file step or a fixed clock build their
 * own store and a second TableDefinitions on it, which reports into the same lists. Files are
 * mostly compared byte by byte, because a document that needs no change must not be rewritten.
 */
#include "config/table_definitions.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "config/unix_time.h"
#include "config_test_support.h"
#include "platform/exception.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::readBytes;
using Change = TableDefinitions::Change;

// Version 11 and a nonzero MTIME keep a load from filling in stamps, so nothing is saved when this
// is read.
const QByteArray kOnePropertyTables =
    "<TABLES VERSION=\"11\" MTIME=\"1\"><PROPERTIES><PROPERTY NAME=\"a\">1</PROPERTY></PROPERTIES></TABLES>";
const QByteArray kCurrentTables = "<TABLES VERSION=\"11\" MTIME=\"1700000000\"><TABLE NAME=\"Item\"/></TABLES>";

class TableDefinitionsTest : public test::ProfileFolderTest {
protected:
    // The base has to be set up first, because makeTables dereferences m_store, which comes from
    // there.
    void SetUp() override
    {
        ProfileFolderTest::SetUp();
        m_tables = makeTables();
    }

    // Without a store of its own the object works on m_store. A caller that passes one keeps it
    // alive for as long as the object is used.
    std::unique_ptr<TableDefinitions> makeTables(TableVersionUpgrade upgrade = {},
                                                 ProfileDocumentStore* store = nullptr)
    {
        auto tables = std::make_unique<TableDefinitions>(
            store ? *store : *m_store, [this](const QString& text, quint32 color) { m_log.append({text, color}); },
            std::move(upgrade));
        // Connected after construction, so the list holds just the signals of later loads, saves
        // and replacements. The connection ends with the sender.
        QObject::connect(tables.get(), &TableDefinitions::documentChanged,
                         [this](Change change) { m_changes.append(change); });
        return tables;
    }

    // Writes Tables.XML into the profile folder, dated at the given local time.
    void writeTables(const QByteArray& content, const QDateTime& modified = QDateTime())
    {
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"), content);
        // The date is set after the content is written, as writing would move it to the present
        // again.
        if (modified.isValid()) {
            QFile file(profileFile());
            // ReadWrite keeps the content just written, whereas WriteOnly alone would empty the
            // file.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }

    // Parses the file on disk afresh, so it shows what was saved and not what the object holds.
    QDomElement savedRoot() const { return parseXmlBytes(readBytes(profileFile()), QString()).documentElement(); }
    QStringList backups() const { return profileEntries().filter(QStringLiteral("Tables.BAK-")); }
    QString rootAttribute(const QString& name) const { return rootAttribute(*m_tables, name); }
    static QString rootAttribute(const TableDefinitions& tables, const QString& name)
    {
        // The fallback text tells an absent attribute from an empty one.
        return XMLAttribAsStringLiteral(tables.TableXML().documentElement(), name, QStringLiteral("<absent>"));
    }

    std::unique_ptr<TableDefinitions> m_tables;
    QList<Change> m_changes;
};

// Stamps a document lacks, or holds in a form that does not read as a number, are filled in
// on load and saved at once; the backup keeps the file as it was.
TEST_F(TableDefinitionsTest, MissingStampsAreFilledAndSavedAtOnce)
{
    // A date well in the past, so a stamp taken from the file cannot be confused with the current
    // time.
    const QDateTime modified(QDate(2023, 5, 17), QTime(8, 30, 15));
    // Absent, zero and unreadable stamps are treated alike. The 23 digits of the last MTIME form
    // exceed the 19 digits that a signed 64-bit number can hold, so that value counts as
    // unreadable too.
    const struct {
        const char* name;
        QByteArray content;
        bool mtimeFromFile;
        bool versionSet;
    } cases[] = {
        {"version absent", "<TABLES MTIME=\"1700000000\"/>", false, true},
        {"version zero", "<TABLES VERSION=\"0\" MTIME=\"1700000000\"/>", false, true},
        {"version not a number", "<TABLES VERSION=\"eleven\" MTIME=\"1700000000\"/>", false, true},
        {"mtime absent", "<TABLES VERSION=\"11\"/>", true, false},
        {"mtime zero", "<TABLES VERSION=\"11\" MTIME=\"0\"/>", true, false},
        {"mtime not a number", "<TABLES VERSION=\"11\" MTIME=\"yesterday\"/>", true, false},
        {"mtime beyond 64 bits", "<TABLES VERSION=\"11\" MTIME=\"99999999999999999999999\"/>", true, false},
        {"both absent", "<TABLES/>", true, true},
    };
    // One clock time for both saves, so that they always fall in the same second.
    const auto store = makeStore({}, [] { return QDateTime(QDate(2024, 3, 9), QTime(17, 5, 42)); });
    const auto tables = makeTables({}, store.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is fixed, so a backup from the round before would carry the same name and
        // still hold the older content.
        for (const QString& backup : backups())
            QFile::remove(profileDir() + backup);
        writeTables(c.content, modified);
        tables->LoadTableXML();

        // The expected stamp is computed with the same conversion from local time, so the test
        // does not depend on the time zone of the machine.
        const QString expectedMTime =
            c.mtimeFromFile ? QString::number(LocalTimeToUNIXUTC(modified)) : QStringLiteral("1700000000");
        EXPECT_EQ(rootAttribute(*tables, QStringLiteral("MTIME")), expectedMTime);
        EXPECT_EQ(rootAttribute(*tables, QStringLiteral("VERSION")), u"11");
        EXPECT_EQ(XMLAttribAsStringLiteral(savedRoot(), QStringLiteral("MTIME"), QString()), expectedMTime);
        EXPECT_EQ(XMLAttribAsStringLiteral(savedRoot(), QStringLiteral("VERSION"), QString()), u"11");
        // Two saves in one second share one backup, which keeps the original.
        ASSERT_EQ(backups().size(), 1);
        EXPECT_EQ(readBytes(profileDir() + backups().first()), c.content);
    }
}

// With both stamps in place the file keeps its exact bytes and no backup appears. Replaced comes
// before Loaded, and no Saved follows.
TEST_F(TableDefinitionsTest, ACurrentDocumentIsNotSavedOnLoad)
{
    writeTables(kCurrentTables);
    m_tables->LoadTableXML();
    EXPECT_EQ(rootAttribute(QStringLiteral("VERSION")), u"11");
    EXPECT_EQ(readBytes(profileFile()), kCurrentTables);
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
    EXPECT_EQ(m_changes, (QList<Change>{Change::Replaced, Change::Loaded}));
}

// The upgrade receives the version as a number, here 7.0, and is called once. As it returns true,
// the document is saved with a new MTIME in place of 1000, and the backup keeps version 7.
TEST_F(TableDefinitionsTest, AnUpgradeThatChangesTheDocumentIsSavedWithStampAndBackup)
{
    const QByteArray old = "<TABLES VERSION=\"7\" MTIME=\"1000\"/>";
    writeTables(old);
    QList<double> asked;
    const auto tables = makeTables([&asked](QDomDocument& document, double version) {
        asked.append(version);
        document.documentElement().setAttribute(QStringLiteral("VERSION"), QStringLiteral("11"));
        return true;
    });
    // The current clock is used here, so the stamp can only be bounded by the times before and
    // after the load.
    const qint64 before = LocalTimeToUNIXUTC(QDateTime::currentDateTime());
    tables->LoadTableXML();
    const qint64 after = LocalTimeToUNIXUTC(QDateTime::currentDateTime());

    EXPECT_EQ(asked, QList<double>{7.0});
    const qint64 stamped = XMLAttribAsInteger(savedRoot(), QStringLiteral("MTIME"), 0, -1, -1);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_EQ(XMLAttribAsStringLiteral(savedRoot(), QStringLiteral("VERSION"), QString()), u"11");
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(readBytes(profileDir() + backups().first()), old);
}

TEST_F(TableDefinitionsTest, AnUpgradeThatChangesNothingOrNoUpgradeSavesNothing)
{
    const QByteArray old = "<TABLES VERSION=\"10\" MTIME=\"1000\"/>";
    writeTables(old);
    int calls = 0;
    // The comma expression counts the call and then returns false, which means that the document
    // was not changed.
    makeTables([&calls](QDomDocument&, double) { return ++calls, false; })->LoadTableXML();
    EXPECT_EQ(calls, 1);
    // m_tables was made with an empty upgrade function. Calling that would throw, so this load
    // shows that it is skipped and that version 10 is kept.
    m_tables->LoadTableXML();
    EXPECT_EQ(rootAttribute(QStringLiteral("VERSION")), u"10");
    EXPECT_EQ(readBytes(profileFile()), old);
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

// The first load gives the object something to lose. After the file is gone, the second must drop
// both the document and its properties, signal Replaced without Loaded, and not create the file
// again.
TEST_F(TableDefinitionsTest, AMissingFileLeavesNoDocumentAndNoProperties)
{
    writeTables(kOnePropertyTables);
    m_tables->LoadTableXML();
    ASSERT_EQ(m_tables->TableProperties().size(), 1);

    QFile::remove(profileFile());
    m_changes.clear();
    m_tables->LoadTableXML();
    EXPECT_TRUE(m_tables->TableXML().isNull());
    EXPECT_TRUE(m_tables->TableProperties().isEmpty());
    EXPECT_EQ(m_changes, QList<Change>{Change::Replaced});
    EXPECT_TRUE(profileEntries().isEmpty());
}

// Both elements are left open, so parsing fails. The file stays as it is, with no backup beside
// it, so its content can still be looked at.
TEST_F(TableDefinitionsTest, ACorruptFileIsLoggedAndNeitherHeldNorTouched)
{
    const QByteArray corrupt = "<TABLES VERSION=\"11\"><TABLE NAME=\"Item\">";
    writeTables(corrupt);
    m_tables->LoadTableXML();
    EXPECT_TRUE(m_tables->TableXML().isNull());
    ASSERT_FALSE(redLines().isEmpty());
    EXPECT_EQ(redLines().first(), QStringLiteral("FATAL ERROR: Table Definitions file is missing or corrupt!!!"));
    EXPECT_EQ(readBytes(profileFile()), corrupt);
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

TEST_F(TableDefinitionsTest, AGlobalDocumentMovesIntoTheProfile)
{
    test::writeFile(m_global, QStringLiteral("Tables.XML"), kCurrentTables);
    m_tables->LoadTableXML();
    // The lookup ignores case: "item" finds the table named Item.
    EXPECT_FALSE(getTableDefinition(m_tables->TableXML(), QStringLiteral("item")).isNull());
    EXPECT_EQ(readBytes(profileFile()), kCurrentTables);
    EXPECT_FALSE(QFileInfo::exists(m_global + QStringLiteral("Tables.XML")));
}

// The root is not TABLES, so the document is held and Replaced is signalled, but Loaded is not. No
// stamps are added, and the file keeps its bytes.
TEST_F(TableDefinitionsTest, ADocumentOfAnotherKindIsHeldButNeverStamped)
{
    const QByteArray other = "<ACCOUNT/>";
    writeTables(other);
    m_tables->LoadTableXML();
    EXPECT_EQ(m_tables->TableXML().documentElement().tagName(), u"ACCOUNT");
    EXPECT_EQ(readBytes(profileFile()), other);
    EXPECT_EQ(m_changes, QList<Change>{Change::Replaced});
}

// Names become upper case and values are trimmed: " 7 " gives STOREID=7. Where a property has
// child elements, VALUE counts and the LOOKUP text does not, so Supplier has an empty value. A
// property without a name is listed as "?".
TEST_F(TableDefinitionsTest, PropertiesGiveNameValueLinesWithTheirElements)
{
    writeTables(R"(<TABLES VERSION="11" MTIME="1"><PROPERTIES>
        <PROPERTY NAME="StoreId"> 7 </PROPERTY>
        <PROPERTY NAME="Department">
          <LOOKUP>SELECT ID AS [key], Name AS [value] FROM Department</LOOKUP><VALUE>3</VALUE>
        </PROPERTY>
        <PROPERTY NAME="Supplier"><LOOKUP>SELECT ID AS [key], Name AS [value] FROM Supplier</LOOKUP></PROPERTY>
        <PROPERTY>unnamed</PROPERTY>
        <PROPERTY NAME="StorePhone"/>
        <PROPERTY NAME="A=B"></PROPERTY>
      </PROPERTIES></TABLES>)");
    m_tables->LoadTableXML();
    EXPECT_EQ(m_tables->TablePropertyLines(),
              (QStringList{QStringLiteral("STOREID=7"), QStringLiteral("DEPARTMENT=3"), QStringLiteral("SUPPLIER="),
                           QStringLiteral("?=unnamed"), QStringLiteral("STOREPHONE="), QStringLiteral("A=B=")}));
    const QDomElement properties =
        m_tables->TableXML().documentElement().firstChildElement(QStringLiteral("PROPERTIES"));
    // Comparing two QDomElements asks whether they are the same node, so this proves that the
    // entry points into the held document and not at a copy.
    EXPECT_EQ(m_tables->TableProperties().at(1).element,
              properties.firstChildElement().nextSiblingElement(QStringLiteral("PROPERTY")));

    // Properties with an empty value are not copied, which leaves out SUPPLIER, STOREPHONE and
    // A=B.
    QStringList copied;
    m_tables->CopyTablePropertiesToDB(
        [&copied](const QString& name, const QString& value) { copied.append(name + QStringLiteral(" -> ") + value); });
    EXPECT_EQ(copied, (QStringList{QStringLiteral("STOREID -> 7"), QStringLiteral("DEPARTMENT -> 3"),
                                   QStringLiteral("? -> unnamed")}));
}

// The property token finds StoreID although it is written in lower case, and the table token reads
// PRIMARYTABLE from the definition of Item. The parser has already turned &gt; into > by then.
TEST_F(TableDefinitionsTest, PropertyTokensInFiltersExpandAgainstTheDocument)
{
    writeTables(R"(<TABLES VERSION="11" MTIME="1">
        <PROPERTIES><PROPERTY NAME="StoreID">7</PROPERTY></PROPERTIES>
        <TABLE NAME="Item"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>
          <FILTER>StoreID = %QMX:PROPERTY/storeid% AND Price &gt; 0 AND Source = '%QMX:Item/PRIMARYTABLE%'</FILTER>
        </DEFINITION></TABLE></TABLES>)");
    m_tables->LoadTableXML();
    const QDomElement item = getTableDefinition(m_tables->TableXML(), QStringLiteral("ITEM"));
    EXPECT_EQ(expandFilterTokens(GetTableDefinitionItem(item, QStringLiteral("FILTER"), QString()),
                                 m_tables->TableXML().documentElement()),
              QStringLiteral("StoreID = 7 AND Price > 0 AND Source = 'Item'"));
}

// With both arguments false the old MTIME stays and no backup is made; with both true there is a
// new stamp and one backup. Each of the two saves signals Saved.
TEST_F(TableDefinitionsTest, SaveTableFileStampsWhenAskedAndTellsTheWindow)
{
    writeTables(kCurrentTables);
    m_tables->LoadTableXML();
    m_changes.clear();

    m_tables->SaveTableFile(false, false);
    EXPECT_EQ(XMLAttribAsStringLiteral(savedRoot(), QStringLiteral("MTIME"), QString()), u"1700000000");
    EXPECT_TRUE(backups().isEmpty());

    const qint64 before = LocalTimeToUNIXUTC(QDateTime::currentDateTime());
    m_tables->SaveTableFile(true, true);
    const qint64 after = LocalTimeToUNIXUTC(QDateTime::currentDateTime());
    const qint64 stamped = XMLAttribAsInteger(savedRoot(), QStringLiteral("MTIME"), 0, -1, -1);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_EQ(backups().size(), 1);
    EXPECT_EQ(m_changes, (QList<Change>{Change::Saved, Change::Saved}));

    TableDefinitions empty(*m_store, {});
    empty.SaveTableFile(true, true);  // no document: nothing to save
    EXPECT_EQ(backups().size(), 1);
}

TEST_F(TableDefinitionsTest, AFailedSaveRaisesAndLeavesTheFile)
{
    writeTables(kCurrentTables);
    // Just the rename step is replaced. The list of folder entries checked at the end shows that a
    // failed rename leaves no temporary file behind.
    FileSteps steps;
    steps.rename = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("access denied");
        return false;
    };
    const auto store = makeStore(steps);
    const auto tables = makeTables({}, store.get());
    // This document needs no stamps, so loading it saves nothing and does not run into the failing
    // rename.
    tables->LoadTableXML();
    m_changes.clear();
    EXPECT_THROW(tables->SaveTableFile(true, false), EInOutError);
    EXPECT_EQ(readBytes(profileFile()), kCurrentTables);
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
    EXPECT_TRUE(m_changes.isEmpty());
}

// VERSION is absent, so the load itself tries to save. Unlike SaveTableFile, which throws, the
// load turns the failure into a single red line and returns normally.
TEST_F(TableDefinitionsTest, AFailedNormalisingSaveIsLoggedAndTheDocumentKept)
{
    const QByteArray old = "<TABLES MTIME=\"5\"/>";
    writeTables(old);
    FileSteps steps;
    steps.write = [](const QString&, const QByteArray&, QString* error) {
        *error = QStringLiteral("disk full");
        return false;
    };
    const auto store = makeStore(steps);
    makeTables({}, store.get())->LoadTableXML();
    const QStringList red = redLines();
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].startsWith(QStringLiteral("SetTableXML : Cannot save ") + profileFile()))
        << red[0].toStdString();
    EXPECT_TRUE(red[0].contains(QStringLiteral("disk full")));
    EXPECT_EQ(readBytes(profileFile()), old);
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

// The property named a must not survive beside b, and a null document clears the list. The three
// Replaced signals come from the load and the two calls of SetTableXML.
TEST_F(TableDefinitionsTest, ADocumentSetFromElsewhereReplacesTheProperties)
{
    writeTables(kOnePropertyTables);
    m_tables->LoadTableXML();
    m_tables->SetTableXML(parseWideStringXML(
        QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"2\"><PROPERTIES><PROPERTY NAME=\"b\">2</PROPERTY></PROPERTIES>"
                       "</TABLES>"),
        QStringLiteral("newtablexml")));
    EXPECT_EQ(m_tables->TablePropertyLines(), QStringList{QStringLiteral("B=2")});
    m_tables->SetTableXML(QDomDocument());
    EXPECT_TRUE(m_tables->TableProperties().isEmpty());
    EXPECT_EQ(m_changes.count(Change::Replaced), 3);
}

// Indexed by the position of the value in the instantiation below, so both lists must keep the
// same order. The values themselves cannot serve, as test names may not contain blanks.
const char* const kBlankNames[] = {"Blank", "Tab", "LineBreak"};

class BlankTableTextTest : public TableDefinitionsTest, public ::testing::WithParamInterface<QString> {};

TEST_P(BlankTableTextTest, SurvivesLoadSaveAndReload)
{
    const auto separator = [](const TableDefinitions& tables) {
        return getTableDefinition(tables.TableXML(), QStringLiteral("ITEM")).firstChildElement(QStringLiteral("SEPARATOR")).text();
    };
    // An XML parser turns a literal carriage return and line feed into a line feed alone, so the
    // carriage return has to be written as a character reference to arrive.
    QString escaped = GetParam();
    escaped.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    writeTables("<TABLES VERSION=\"11\" MTIME=\"1\"><TABLE NAME=\"Item\"><SEPARATOR>" + escaped.toUtf8()
                + "</SEPARATOR></TABLE></TABLES>");
    m_tables->LoadTableXML();
    EXPECT_EQ(separator(*m_tables), GetParam());

    m_tables->SaveTableFile(false, false);
    // A second object reads the saved file, so the comparison covers what was written and not what
    // m_tables still holds.
    const std::unique_ptr<TableDefinitions> reloaded = makeTables();
    reloaded->LoadTableXML();
    EXPECT_EQ(separator(*reloaded), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, BlankTableTextTest,
                         ::testing::Values(QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\r\n")),
                         [](const auto& info) { return std::string(kBlankNames[info.index]); });

}  // namespace
}  // namespace qmx
