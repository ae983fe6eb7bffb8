/*
 * Exercises TXMLIniFile, an XML settings document with sections and keys, against real files in a
 * temporary folder. The usual path is to write values through one object, save, and open a second
 * object on the same path, so that the check sees what reached the disk and not what was still in
 * memory. Objects built on a null file name live in memory alone and serve the tests of parsing
 * and defaults. A derived class overrides the two file steps of a save, writing the temporary file
 * and renaming, to make a chosen step fail. The default locale is shared by the whole process, so
 * the fixture remembers it and puts it back.
 */
#include "common/xml_ini_file.h"

#include "common/xml_helpers.h"
#include "platform/exception.h"
#include "support/test_env.h"
#include "support/unprivileged_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace qmx {
namespace {

// A file that cannot be opened gives the same empty array as an empty file. Comparisons therefore
// say little about existence when the expected content is empty.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file in a fresh folder of its own.
class SettingsFileTest : public ::testing::Test {
protected:
    // The name is resolved against the temporary folder and nothing is created. A name with a
    // folder in it, such as "missing/config.xml", thus gives a path whose parent does not exist.
    QString path(const QString& name = QStringLiteral("config.xml")) const { return m_dir.filePath(name); }
    // A save of config.xml puts its backup here: the suffix is replaced, not appended.
    QString backup() const { return path(QStringLiteral("config.bak")); }
    // Writes past TXMLIniFile, so a test can put content on disk that the class itself would
    // refuse to produce.
    QString writeConfig(const QByteArray& content) const
    {
        return test::writeFile(m_dir.path(), QStringLiteral("config.xml"), content);
    }
    // Folders are listed too, because some tests block a name with a directory. The result is
    // sorted by name, so it can be compared with a literal list: config.bak, config.xml,
    // config.xml.~1.xml.
    QStringList folderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Runs even when an ASSERT has left the test early, so a locale set by one test does not
    // change how the next one formats numbers and dates.
    void TearDown() override { QLocale::setDefault(m_savedLocale); }

    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder.
    // The folder and its content are removed when the fixture is destroyed.
    QTemporaryDir m_dir;

private:
    // A default-constructed QLocale copies the default locale of that moment, which is before the
    // test body can change it.
    QLocale m_savedLocale;
};

// Settings whose file steps can be made to fail, and which record the temporary files used.
class FaultySettings : public TXMLIniFile {
public:
    using TXMLIniFile::TXMLIniFile;

    // The base step still runs and may report success, with half the bytes on disk. Such a fault
    // can be noticed only by reading the temporary file back.
    bool truncateWrite = false;
    // The base step is not called, so no temporary file comes into being at all.
    bool failWrite = false;
    int failRename = 0;  // fail the n-th rename of a save (1: the backup, 2: the file itself)
    QStringList temporaryFiles;

protected:
    // Each save writes its temporary file once, before any rename. That makes this the place to
    // note the file name and to start the count of renames afresh.
    bool writeTemporaryFile(const QString& path, const QByteArray& content, QString* error) override
    {
        temporaryFiles.append(QFileInfo(path).fileName());
        // Without the reset the count would run on over several saves, and failRename would mean
        // the n-th rename of the object instead of the n-th of the current save.
        m_renames = 0;
        if (failWrite) {
            *error = QStringLiteral("disk full");
            return false;
        }
        // A write that stops half-way.
        return TXMLIniFile::writeTemporaryFile(path, truncateWrite ? content.left(content.size() / 2) : content, error);
    }
    // A simulated failure returns before the base class is called, so source and target both stay
    // as they are and the caller has to tidy up the temporary file.
    bool renameOver(const QString& source, const QString& target, QString* error) override
    {
        // The count is raised before it is compared, so the first rename is number 1 and a
        // failRename of 0 matches none. With failRename 2 the first rename gives 1 and goes
        // through, the second gives 2 and fails.
        if (++m_renames == failRename) {
            *error = QStringLiteral("access denied");
            return false;
        }
        return TXMLIniFile::renameOver(source, target, error);
    }

private:
    int m_renames = 0;
};

// Names are turned to upper case when stored. In section names each blank becomes one underscore,
// so "Web Store  Options" with its two blanks in a row is stored as WEB_STORE__OPTIONS.
TEST_F(SettingsFileTest, StoresSectionsAndKeysAsUpperCaseElements)
{
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("TimedSyncEnabled"), QStringLiteral("TRUE"));
    ini.WriteString(QStringLiteral("Web Store  Options"), QStringLiteral("Url"), QStringLiteral("x"));
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();

    // The file is parsed here without TXMLIniFile, because its own readers convert names in the
    // same way as its writers and would hide a wrong element name.
    const QDomDocument saved = parseXmlBytes(readBytes(path()), QStringLiteral("config.xml"));
    const QDomElement root = saved.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("CONFIG"));
    EXPECT_EQ(
        GetElementContent(
            root.firstChildElement(QStringLiteral("SETTINGS")).firstChildElement(QStringLiteral("TIMEDSYNCENABLED")),
            QString()),
        QStringLiteral("TRUE"));
    EXPECT_FALSE(
        root.firstChildElement(QStringLiteral("WEB_STORE__OPTIONS")).firstChildElement(QStringLiteral("URL")).isNull());

    // Names compare without regard to case, also for sections with blanks.
    EXPECT_EQ(ini.ReadString(QStringLiteral("web store  options"), QStringLiteral("URL"), QString()),
              QStringLiteral("x"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("WEB STORE  OPTIONS")));
    // The stored element names come back, not the spelling used when writing, and they come in
    // document order.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("SETTINGS"), QStringLiteral("WEB_STORE__OPTIONS")}));
}

// A name is checked after its conversion, so the message shows the converted form. Blanks are
// replaced in section names but not in keys: "1st Section" fails as "1ST_SECTION" because of its
// leading digit, while the key "Last Page" fails as "LAST PAGE" because of its blank.
TEST_F(SettingsFileTest, NamesXmlCannotHoldAreRefusedAndLaterSavesStillWork)
{
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("LastPage"), QStringLiteral("3"));
    const struct {
        QString section;
        QString key;
        QString rejected;
    } cases[] = {
        {QStringLiteral("Settings"), QStringLiteral("Last Page"), QStringLiteral("\"LAST PAGE\"")},
        {QStringLiteral("1st Section"), QStringLiteral("Key"), QStringLiteral("\"1ST_SECTION\"")},
        {QStringLiteral("Settings"), QStringLiteral("a/b"), QStringLiteral("\"A/B\"")},
        {QStringLiteral("Settings"), QString(), QStringLiteral("\"\"")},
        {QStringLiteral("Set\ttings"), QStringLiteral("Key"), QStringLiteral("\"SET\tTINGS\"")},
    };
    for (const auto& c : cases) {
        try {
            ini.WriteString(c.section, c.key, QStringLiteral("v"));
            // Reached only when no exception came. ADD_FAILURE records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted " << c.section.toStdString() << "/" << c.key.toStdString();
        } catch (const QmxException& e) {
            // The offending name has to appear in the message in quotes, which is also how an
            // empty key becomes visible, as "".
            EXPECT_TRUE(e.message().contains(c.rejected)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("not a valid XML element name")))
                << e.message().toStdString();
        }
        // Readers treat such names as absent and add nothing to the document.
        EXPECT_EQ(ini.ReadString(c.section, c.key, QStringLiteral("d")), QStringLiteral("d"));
        EXPECT_FALSE(ini.ValueExists(c.section, c.key));
        // There is nothing to assert here: the call passes by not throwing, since an exception
        // would leave the test.
        ini.DeleteKey(c.section, c.key);
    }
    ini.EraseSection(QStringLiteral("1st Section"));
    // XML 1.0 has no way to hold the character U+0001, so the value is refused when written
    // instead of spoiling a later save. The hex escape ends before "z" because z is no hex digit.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Bad"), QStringLiteral("a\x01z")),
                 QmxException);
    EXPECT_FALSE(ini.SectionExists(QString()));
    // Reading from an absent section normally adds it, so this list shows that neither the refused
    // writes nor the reads with unusable names left an element behind.
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("SETTINGS")});

    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    // The second save starts from the document that the first one read back, so both the built and
    // the reloaded document have to be storable.
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    EXPECT_EQ(TXMLIniFile(path()).ReadInteger(QStringLiteral("Settings"), QStringLiteral("LastPage"), 0), 3);
}

// The value mixes characters that need escaping with the sequence that ends a CDATA section and
// with letters beyond ASCII, so a writer that handles just one of these loses part of it.
TEST_F(SettingsFileTest, ValuesWithMarkupCharactersSurviveASave)
{
    // The "&amp;" is plain text here. It has to come back as these five characters and not as a
    // single ampersand, which would show that the text had been unescaped twice.
    const QString value = QStringLiteral("<a href=\"x\">&amp; ]]> \u00FC\u4E2D</a>");
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("STRINGS"), QStringLiteral("Dealer"), value);
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    // After a good save the object holds the document it read back, so this line already tests the
    // way through the parser. The next one repeats it with a new object and lower-case names.
    EXPECT_EQ(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("Dealer"), QString()), value);
    EXPECT_EQ(TXMLIniFile(path()).ReadString(QStringLiteral("strings"), QStringLiteral("dealer"), QString()), value);
    // U+00FC is the two bytes C3 BC in UTF-8, so finding them shows the encoding of the stream and
    // that the letter was not turned into a character reference.
    EXPECT_TRUE(ini.getXMLAsStream().contains("\xC3\xBC"));
}

// ReadString trims, so the stored text is looked at in the document itself.
QString storedText(const TXMLIniFile& ini)
{
    // A null element gives an empty text, so an absent NOTE would look like an empty value. The
    // blank values tested are not empty, which keeps the two apart.
    return ini.getRootElement().firstChildElement(QStringLiteral("STRINGS")).firstChildElement(QStringLiteral("NOTE")).text();
}

// Test names may hold letters, digits and underscores, so the blank values cannot name themselves.
// The order has to match the list of values below, because the name is picked by index.
const char* const kBlankNames[] = {"Blank", "Tab", "LineBreak"};

class BlankValueTest : public SettingsFileTest, public ::testing::WithParamInterface<QString> {};

// Whitespace is easily lost in XML: a parser may drop text made of blanks alone, and a literal CR
// LF is read back as a single LF. The value is therefore followed through two saves and three
// loads.
TEST_P(BlankValueTest, SurvivesSavesAndReloads)
{
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("STRINGS"), QStringLiteral("Note"), GetParam());
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    EXPECT_EQ(storedText(ini), GetParam());

    // A second save of the reloaded file must keep it as well.
    TXMLIniFile reloaded(path());
    EXPECT_EQ(storedText(reloaded), GetParam());
    ASSERT_TRUE(reloaded.Save()) << reloaded.lastError().toStdString();
    EXPECT_EQ(storedText(TXMLIniFile(path())), GetParam());
    // Compares the file of the second save with the document of the first object. Equal bytes show
    // that loading and saving again changes nothing, so blanks neither shrink nor pile up with
    // each round.
    EXPECT_EQ(readBytes(path()), ini.getXMLAsStream());
}

INSTANTIATE_TEST_SUITE_P(Values, BlankValueTest,
                         ::testing::Values(QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\r\n")),
                         [](const auto& info) { return std::string(kBlankNames[info.index]); });

// One stored text with the default offered and the number expected. The absent key and the empty
// text are separate cases, since one has no element and the other an empty one.
struct IntegerCase {
    const char* stored;  // nullptr: key absent
    int defaultValue;
    int expected;
};

class ReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerTest, GivesTheNumberOrTheDefault)
{
    // The braces matter: with round brackets this line would declare a function. The null name
    // leaves the object without a file, so no temporary folder is needed.
    TXMLIniFile ini{QString()};
    // A null pointer skips the write and leaves the key absent, while "" stores an empty value.
    // Both have to give the default.
    if (GetParam().stored)
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("TimedHours"),
                        QString::fromLatin1(GetParam().stored));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("TimedHours"), GetParam().defaultValue),
              GetParam().expected);
}

// Blanks around the number and a sign are accepted, but the whole text has to be a decimal
// integer: "12abc" does not give 12. 2147483647 is the largest int, so 2147483648 gives the
// default 600 and does not wrap round to a negative number.
INSTANTIATE_TEST_SUITE_P(Cases, ReadIntegerTest,
                         ::testing::Values(IntegerCase{"42", 1, 42}, IntegerCase{" 42 ", 1, 42},
                                           IntegerCase{"-7", 1, -7}, IntegerCase{"+3", 1, 3},
                                           IntegerCase{nullptr, 4, 4}, IntegerCase{"", 4, 4}, IntegerCase{"abc", 4, 4},
                                           IntegerCase{"12abc", 4, 4}, IntegerCase{"1.5", 4, 4},
                                           IntegerCase{"0x10", 4, 4},
                                           IntegerCase{"2147483647", 0, std::numeric_limits<int>::max()},
                                           IntegerCase{"-2147483648", 0, std::numeric_limits<int>::min()},
                                           IntegerCase{"2147483648", 600, 600}));

// For a key that exists, the default is the opposite of the expected result, so a reader that
// wrongly falls back to the default fails the case.
struct BoolCase {
    const char* stored;  // nullptr: key absent
    bool defaultValue;
    bool expected;
};

class ReadBoolTest : public ::testing::TestWithParam<BoolCase> {};

// Unlike integers, a stored text here never falls back to the default. Empty or blank text, "0"
// and "false" in upper or lower case give false, and the other stored texts tried give true.
TEST_P(ReadBoolTest, FalseOnlyForZeroFalseAndEmpty)
{
    TXMLIniFile ini{QString()};
    // The default counts only when this write is skipped, which leaves no element to read.
    if (GetParam().stored)
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("WindowsStartup"),
                        QString::fromLatin1(GetParam().stored));
    EXPECT_EQ(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("WindowsStartup"), GetParam().defaultValue),
              GetParam().expected);
}

// "no" and "off" are true as well: the reader looks for its few false words and does not try to
// understand the text.
INSTANTIATE_TEST_SUITE_P(Cases, ReadBoolTest,
                         ::testing::Values(BoolCase{nullptr, true, true}, BoolCase{nullptr, false, false},
                                           BoolCase{"", true, false}, BoolCase{"  ", true, false},
                                           BoolCase{"FALSE", true, false}, BoolCase{"false", true, false},
                                           BoolCase{"0", true, false}, BoolCase{"TRUE", false, true},
                                           BoolCase{"1", false, true}, BoolCase{"no", false, true},
                                           BoolCase{"off", false, true}, BoolCase{"-1", false, true}));

// Booleans are stored as the words TRUE and FALSE and integers as plain decimal text. Values and
// names come back in the order in which the keys were first written.
TEST_F(SettingsFileTest, WritersGiveTheStoredForms)
{
    TXMLIniFile ini{QString()};
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("On"), true);
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("Off"), false);
    ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Count"), -12);
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Settings")),
              (QStringList{QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("-12")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Settings")),
              (QStringList{QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("COUNT")}));
    // Writing again replaces the value instead of adding a key.
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("count"), 5);
    // "settings"/"count" meets the existing COUNT because names are converted before the lookup. A
    // second element would make the size 4 and leave it open which value a reader finds.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Settings")).size(), 3);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Count"), 0), 5);
}

// Numbers, dates and times are stored in the form of the default locale, so a value reads back
// only while the same kind of locale is set as when it was written.
TEST_F(SettingsFileTest, RegionalNumbersDatesAndTimesReadBack)
{
    // German and US English differ in the decimal sign, in the order of day and month, and in the
    // 24-hour or 12-hour clock.
    for (const QLocale& locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        TXMLIniFile ini{QString()};
        // The year 2031 would lose its century in a format with two-digit years, so it has to be
        // stored in full. Day 24 cannot be taken for a month.
        const QDate date(2031, 12, 24);
        const QTime time(7, 5, 9);
        // The fourth of March turns into the third of April if day and month change places, which
        // no range check would notice. 23:59:58 needs the afternoon mark on a 12-hour clock, and
        // its seconds have to be kept.
        const QDateTime when(QDate(2025, 3, 4), QTime(23, 59, 58));
        ini.WriteFloat(QStringLiteral("Values"), QStringLiteral("F"), 1234.5);
        ini.WriteDate(QStringLiteral("Values"), QStringLiteral("D"), date);
        ini.WriteTime(QStringLiteral("Values"), QStringLiteral("T"), time);
        ini.WriteDateTime(QStringLiteral("Values"), QStringLiteral("DT"), when);
        // The text is checked too, as reading back alone would also pass with a fixed format. No
        // group separator is written: German gives 1234,5 and not 1.234,5.
        EXPECT_EQ(ini.ReadString(QStringLiteral("Values"), QStringLiteral("F"), QString()),
                  locale.language() == QLocale::German ? QStringLiteral("1234,5") : QStringLiteral("1234.5"));
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Values"), QStringLiteral("F"), 0), 1234.5);
        EXPECT_EQ(ini.ReadDate(QStringLiteral("Values"), QStringLiteral("D"), QDate()), date);
        EXPECT_EQ(ini.ReadTime(QStringLiteral("Values"), QStringLiteral("T"), QTime()), time);
        EXPECT_EQ(ini.ReadDateTime(QStringLiteral("Values"), QStringLiteral("DT"), QDateTime()), when);
    }
}

TEST_F(SettingsFileTest, UnreadableNumbersDatesAndTimesGiveTheDefault)
{
    // The locale is fixed because the cases depend on it. In US English the comma in "1,5" is a
    // misplaced group separator, while a German locale would read one and a half.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TXMLIniFile ini{QString()};
    const QDate defaultDate(2000, 1, 2);
    const QTime defaultTime(1, 2, 3);
    const QDateTime defaultDateTime(defaultDate, defaultTime);
    // "13/45/2020" has the shape of a US date but names month 13 and day 45, so the form alone
    // must not be enough. The null string is stored as an empty value under an existing key.
    for (const QString& stored :
         {QStringLiteral("abc"), QString(), QStringLiteral("1,5"), QStringLiteral("13/45/2020")}) {
        SCOPED_TRACE(stored.toStdString());
        ini.WriteString(QStringLiteral("Values"), QStringLiteral("V"), stored);
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Values"), QStringLiteral("V"), 9.5), 9.5);
        EXPECT_EQ(ini.ReadDate(QStringLiteral("Values"), QStringLiteral("V"), defaultDate), defaultDate);
        EXPECT_EQ(ini.ReadTime(QStringLiteral("Values"), QStringLiteral("V"), defaultTime), defaultTime);
        EXPECT_EQ(ini.ReadDateTime(QStringLiteral("Values"), QStringLiteral("V"), defaultDateTime), defaultDateTime);
    }
    // The last way to the default is a key that was never written, as opposed to one whose text
    // cannot be read.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Values"), QStringLiteral("Missing"), 9.5), 9.5);
}

// Reading has a side effect: asking for a key in an absent section creates that section, though
// not the key. The next save then carries the empty section into the file, where a new object
// finds it.
TEST_F(SettingsFileTest, ReadingAMissingSectionAddsItEmpty)
{
    TXMLIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Notify"), QStringLiteral("Cashier_3"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Notify")));
    // Asking with ValueExists shows that the default handed back was not stored as a value.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Notify"), QStringLiteral("Cashier_3")));
    ASSERT_TRUE(ini.Save());
    EXPECT_TRUE(TXMLIniFile(path()).SectionExists(QStringLiteral("NOTIFY")));
}

TEST_F(SettingsFileTest, ReadStringTrimsAndTellsEmptyFromMissing)
{
    // The file is written by hand, so the blanks around "x y" and the empty element reach the
    // reader exactly as given here.
    writeConfig("<CONFIG><SETTINGS><A>  x y  </A><EMPTY/></SETTINGS></CONFIG>");
    TXMLIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("a"), QStringLiteral("d")),
              QStringLiteral("x y"));
    // An element without text is a value of its own, the empty string, so the default "d" must not
    // appear. Only an absent element gives the default.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Missing"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// Deleting finds its target by the converted name, so any spelling of section and key will do.
// SHOP2 has to survive the removal of its neighbour, and erasing the section then takes it along.
TEST_F(SettingsFileTest, DeleteKeyAndEraseSection)
{
    TXMLIniFile ini{QString()};
    ini.WriteString(QStringLiteral("Profiles"), QStringLiteral("Shop1"), QStringLiteral("a"));
    ini.WriteString(QStringLiteral("Profiles"), QStringLiteral("Shop2"), QStringLiteral("b"));
    ini.DeleteKey(QStringLiteral("profiles"), QStringLiteral("shop1"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Profiles")), QStringList{QStringLiteral("SHOP2")});
    ini.EraseSection(QStringLiteral("PROFILES"));
    // SectionExists only looks. Had it added the section as ReadString does, the list of sections
    // at the end would not be empty.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Profiles")));
    ini.EraseSection(QStringLiteral("Profiles"));  // nothing left to erase
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST_F(SettingsFileTest, SavesKeepThePreviousFileAsTheOneBackup)
{
    FaultySettings ini(path());
    // Each save turns the current file into the backup. After the third, config.xml holds 3 and
    // config.bak holds 2, while generation 1 is gone. The first save finds no file, so there is
    // nothing to back up.
    for (int generation = 1; generation <= 3; ++generation) {
        ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Generation"), generation);
        ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
        if (generation == 1)
            EXPECT_FALSE(QFile::exists(backup()));
        else
            EXPECT_EQ(TXMLIniFile(backup()).ReadInteger(QStringLiteral("Settings"), QStringLiteral("Generation"), 0),
                      generation - 1);
        EXPECT_EQ(TXMLIniFile(path()).ReadInteger(QStringLiteral("Settings"), QStringLiteral("Generation"), 0),
                  generation);
    }
    // The number in the temporary name goes up with each save of the same object, although the
    // earlier temporary file is gone by then. It is a count and not a search for a free name.
    EXPECT_EQ(ini.temporaryFiles, (QStringList{QStringLiteral("config.xml.~1.xml"), QStringLiteral("config.xml.~2.xml"),
                                               QStringLiteral("config.xml.~3.xml")}));
    // No temporary file stays behind.
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("config.bak"), QStringLiteral("config.xml")}));
}

#ifdef Q_OS_UNIX
// An old installation may have left config.xml readable by everyone; its backup is a copy.
TEST_F(SettingsFileTest, TheFileAndItsBackupAreReadableByTheOwnerOnly)
{
    // The old content holds a password as well, which is why the backup has to be as private as
    // the new file.
    writeConfig("<CONFIG><SETTINGS><PASSWORD>old</PASSWORD></SETTINGS></CONFIG>");
    // Gives the group and all others read access, so a save that carried the old permissions over
    // to the backup or the new file would fail the check below.
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("new"));
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    for (const QString& file : {path(), backup()}) {
        SCOPED_TRACE(file.toStdString());
        // On Unix, Qt reports the rights of the current user beside those of the owner, so the
        // User flags are masked out. The rest has to be exactly read and write for the owner, with
        // nothing for group or others.
        EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}
#endif

// A save replaces the document in memory with the one parsed from what it wrote. Elements fetched
// before the save belong to the old document, so callers have to ask for the root again.
TEST_F(SettingsFileTest, SaveAdoptsTheDocumentReadBack)
{
    TXMLIniFile ini(path());
    QDomElement root = ini.getRootElement();
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("1"));
    ASSERT_TRUE(ini.Save());
    // Comparing two QDomElements asks whether they are the same node, not whether their content is
    // equal. The values themselves are the same, as the next line shows.
    EXPECT_NE(ini.getRootElement(), root);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("A"), QString()), QStringLiteral("1"));
}

// Each way a save can fail: the file stays as it was, nothing is left behind, the changes stay
// in memory and the next good save writes them.
struct SaveFault {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing. It
    // sets the fault after the object has loaded its file.
    void (*inject)(FaultySettings&);
    const char* reason;
    bool backupRefreshed;  // the backup already holds a copy of the current file
};

// Joins the folder fixture with the fault table, so each fault starts in a new folder of its own.
class FailedSaveTest : public SettingsFileTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(FailedSaveTest, LeavesFileAndBackupAlone)
{
    {
        // Two good saves prepare the folder: config.xml holds "older" and config.bak holds "old".
        // With "new" as the third value, each file's content tells which save it came from.
        TXMLIniFile first(path());
        first.WriteString(QStringLiteral("Settings"), QStringLiteral("Value"), QStringLiteral("old"));
        ASSERT_TRUE(first.Save());
        first.WriteString(QStringLiteral("Settings"), QStringLiteral("Value"), QStringLiteral("older"));
        ASSERT_TRUE(first.Save());  // config.bak now holds "old"
    }
    // Both files are remembered as bytes, so even a rewrite with the same values in another form
    // would be noticed.
    const QByteArray file = readBytes(path());
    const QByteArray bak = readBytes(backup());

    FaultySettings ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Value"), QStringLiteral("new"));
    GetParam().inject(ini);
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.lastError().contains(QString::fromLatin1(GetParam().reason))) << ini.lastError().toStdString();
    EXPECT_EQ(readBytes(path()), file);
    // When the second rename fails, the backup has already been replaced by a copy of the current
    // file, so "old" is gone and config.bak equals config.xml with "older". In the other cases the
    // save stops before the backup changes.
    EXPECT_EQ(readBytes(backup()), GetParam().backupRefreshed ? file : bak);
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("config.bak"), QStringLiteral("config.xml")}));
    // A failed save must not fall back to the content of the file: the change stays in memory for
    // the next try.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Value"), QString()), QStringLiteral("new"));

    // Takes back whichever fault was injected, so the same object can show that the failure left
    // it able to save.
    ini.truncateWrite = ini.failWrite = false;
    ini.failRename = 0;
    ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
    EXPECT_EQ(TXMLIniFile(path()).ReadString(QStringLiteral("Settings"), QStringLiteral("Value"), QString()),
              QStringLiteral("new"));
    // After the good save the backup holds the file as it was before the failure, in each case. A
    // failed try in between therefore costs no generation beyond the one that the backup would
    // have lost anyway.
    EXPECT_EQ(readBytes(backup()), file);
}

// The truncated write is the one fault that the write step does not report: half a document no
// longer parses, so the error speaks of reading back. The other reasons are the texts set by the
// injected failures.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSaveTest,
    ::testing::Values(SaveFault{"TruncatedWrite", [](FaultySettings& s) { s.truncateWrite = true; }, "does not read back",
                                false},
                      SaveFault{"FailedWrite", [](FaultySettings& s) { s.failWrite = true; }, "disk full", false},
                      SaveFault{"BackupRename", [](FaultySettings& s) { s.failRename = 1; }, "access denied", false},
                      SaveFault{"FileRename", [](FaultySettings& s) { s.failRename = 2; }, "access denied", true}),
    [](const ::testing::TestParamInfo<SaveFault>& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, BlockedTemporaryOrBackupNameFailsTheSave)
{
    writeConfig("<CONFIG><SETTINGS><VALUE>old</VALUE></SETTINGS></CONFIG>");
    const QByteArray file = readBytes(path());
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Value"), QStringLiteral("new"));

    // A directory can be neither opened as a file nor replaced by one. The first save of a new
    // object uses the number 1, so this name is the one it meets.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("config.xml.~1.xml")));
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.lastError().contains(QStringLiteral("config.xml.~1.xml"))) << ini.lastError().toStdString();

    // The second save uses a new number and gets past the directory left from the first try. It
    // now fails at the backup, which is why the error names config.bak.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("config.bak")));
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.lastError().contains(QStringLiteral("config.bak"))) << ini.lastError().toStdString();
    EXPECT_EQ(readBytes(path()), file);
    // Both directories come from the test itself. The list would show a temporary file that the
    // second save had written and not removed.
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("config.bak"), QStringLiteral("config.xml"),
                                            QStringLiteral("config.xml.~1.xml")}));
}

#ifdef Q_OS_UNIX
TEST_F(SettingsFileTest, UnwritableFolderFailsTheSave)
{
    writeConfig("<CONFIG><SETTINGS><VALUE>old</VALUE></SETTINGS></CONFIG>");
    const QByteArray file = readBytes(path());
    // The file is loaded before the permissions change, so the failure tested is that of saving
    // and not of reading.
    TXMLIniFile ini(path());
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Value"), QStringLiteral("new"));
    // Everyone may read the folder and the file; nobody may write the folder.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(path(), readable);
    // The execute bits let a user enter the folder. Without them the file inside could not be
    // reached, and the save would fail for another reason than the absent write permission.
    QFile::setPermissions(m_dir.path(),
                          readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // Permission bits do not hold back root, so the save runs as an ordinary user. The outcome is
    // kept in a variable because the folder has to become writable again before anything is
    // checked.
    const bool refused = test::asUnprivilegedUser([&ini] { return !ini.Save() && !ini.lastError().isEmpty(); });
    // Without this the temporary folder could not be emptied at the end of the test. It comes
    // before the first check, whatever the outcome of the save.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(refused);
    EXPECT_EQ(readBytes(path()), file);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("config.xml")});
}
#endif

TEST_F(SettingsFileTest, MissingFolderOrNoFileFailsTheSave)
{
    // The temporary file is written beside its target, so a parent folder that does not exist
    // shows up as an error about the temporary name. The save does not create the folder, as the
    // empty listing at the end confirms.
    TXMLIniFile gone(path(QStringLiteral("missing/config.xml")));
    EXPECT_FALSE(gone.Save());
    EXPECT_TRUE(gone.lastError().contains(QStringLiteral("config.xml.~1.xml"))) << gone.lastError().toStdString();

    TXMLIniFile unbound{QString()};
    unbound.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_FALSE(unbound.Save());
    // An object without a file name still takes values. Only the save refuses, with a fixed
    // message and without touching the disk.
    EXPECT_EQ(unbound.lastError(), QStringLiteral("The settings are not bound to a file"));
    EXPECT_TRUE(folderEntries().isEmpty());
}

// Two starts, each loading and saving: the broken file is never the one a save replaces.
TEST_F(SettingsFileTest, BrokenFileGivesDefaultsAndIsKeptUnderANameOfItsOwn)
{
    // Each case ends up in the same folder, one after the other, so the kept files of the earlier
    // cases are still there when the next broken file is loaded.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated", "<CONFIG><SETTINGS><TIMEDHOURS>5</TIMEDHOURS>"},
        {"not xml", "TimedHours=5"},
        {"empty", ""},
        {"control character", "<CONFIG><SETTINGS><TIMEDHOURS>5\x01</TIMEDHOURS></SETTINGS></CONFIG>"},
        // Each once kept the loading from ever returning.
        {"unclosed document type", "<!DOCTYPE CONFIG \""},
        {"unclosed declaration after the settings",
         "<CONFIG><SETTINGS><TIMEDHOURS>5</TIMEDHOURS></SETTINGS></CONFIG>\n<!x \""},
    };
    const QStringList keptPattern{QStringLiteral("config-unreadable-*.xml")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Remembered before the load, so the one file added by this case can be found by taking
        // the earlier ones away.
        const QStringList keptBefore = QDir(m_dir.path()).entryList(keptPattern, QDir::Files);
        writeConfig(c.content);
        {
            // The first start finds the broken file. It moves on with an empty CONFIG document,
            // reports the path both as an error and as a notice, and can save at once.
            TXMLIniFile ini(path());
            EXPECT_TRUE(ini.lastError().contains(path())) << ini.lastError().toStdString();
            EXPECT_TRUE(ini.unreadableFileNotice().contains(path())) << ini.unreadableFileNotice().toStdString();
            EXPECT_EQ(ini.getRootElement().tagName(), QStringLiteral("CONFIG"));
            // The truncated file does contain a 5, but nothing is salvaged from a document that
            // fails to parse: the default 1 comes back.
            EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("TimedHours"), 1), 1);
            ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
        }
        {
            // The second start loads what the first one saved, so it has nothing to report. Its
            // save is needed because there is only one backup: had the broken file gone there,
            // this save would push it out.
            TXMLIniFile ini(path());
            EXPECT_TRUE(ini.unreadableFileNotice().isEmpty()) << ini.unreadableFileNotice().toStdString();
            ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("TimedHours"), 2);
            ASSERT_TRUE(ini.Save()) << ini.lastError().toStdString();
        }
        QStringList kept = QDir(m_dir.path()).entryList(keptPattern, QDir::Files);
        for (const QString& earlier : keptBefore)
            kept.removeOne(earlier);
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
        // The broken content is kept byte for byte under its new name, so it can still be examined
        // or repaired by hand.
        EXPECT_EQ(readBytes(path(kept[0])), c.content);
        EXPECT_NE(readBytes(backup()), c.content);
    }
}

TEST_F(SettingsFileTest, AFileThatLoadsOrIsMissingIsLeftInPlace)
{
    {
        // An absent file is an ordinary first start and not a broken one, so there is no notice.
        // The block ends this object before the good file is put in place.
        TXMLIniFile missing(path());
        EXPECT_TRUE(missing.unreadableFileNotice().isEmpty());
    }
    writeConfig("<CONFIG><SETTINGS><A>1</A></SETTINGS></CONFIG>");
    TXMLIniFile good(path());
    EXPECT_TRUE(good.unreadableFileNotice().isEmpty());
    // Loading a good file changes nothing on disk: it is not moved aside, and no copy or temporary
    // file appears.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("config.xml")});
}

// LoadFromFile swaps the document only after the new one has parsed. An absent file and an
// unclosed CONFIG both leave the value "kept" in place and differ in the reason given.
TEST_F(SettingsFileTest, LoadFromFileKeepsTheDocumentWhenTheFileIsBad)
{
    TXMLIniFile ini{QString()};
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("kept"));
    EXPECT_FALSE(ini.LoadFromFile(path(QStringLiteral("none.xml"))));
    EXPECT_TRUE(ini.lastError().contains(QStringLiteral("does not exist"))) << ini.lastError().toStdString();
    EXPECT_FALSE(ini.LoadFromFile(test::writeFile(m_dir.path(), QStringLiteral("bad.xml"), "<CONFIG>")));
    EXPECT_TRUE(ini.lastError().contains(QStringLiteral("does not parse"))) << ini.lastError().toStdString();
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("A"), QString()), QStringLiteral("kept"));

    EXPECT_TRUE(ini.LoadFromFile(test::writeFile(m_dir.path(), QStringLiteral("good.xml"),
                                                 "<CONFIG><SETTINGS><A>read</A></SETTINGS></CONFIG>")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("A"), QString()), QStringLiteral("read"));
    // A good load also clears the error of the failed one before it, so lastError speaks of the
    // latest call.
    EXPECT_TRUE(ini.lastError().isEmpty());
    // Loading takes the content but does not tie the object to that path, so it still has no file
    // to save to.
    EXPECT_TRUE(ini.FileName().isEmpty());
}

TEST_F(SettingsFileTest, SetRootElementTakesADeepCopy)
{
    // QDomElement is a handle to a shared node. Renaming the section in the source document
    // afterwards would show through if the root had been taken over without copying it.
    QDomDocument other =
        parseWideStringXML(QStringLiteral("<CONFIG><STRINGS><DEALER>Acme</DEALER></STRINGS></CONFIG>"), QString());
    TXMLIniFile ini{QString()};
    ini.SetRootElement(other.documentElement());
    other.documentElement().firstChildElement().setTagName(QStringLiteral("CHANGED"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("Dealer"), QString()), QStringLiteral("Acme"));
    // A null element is refused with an exception. The read after the block shows that this
    // happens before the held document is given up.
    try {
        ini.SetRootElement(QDomElement());
        ADD_FAILURE() << "a null root was accepted";
    } catch (const QmxException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("something is seriously wrong"));
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("Dealer"), QString()), QStringLiteral("Acme"));
}

// Asking for the number uses it up: the first call on a new object gives 1 and the next gives 2.
TEST_F(SettingsFileTest, CounterGivesTheNextNumber)
{
    TXMLIniFile ini{QString()};
    EXPECT_EQ(ini.Counter(), 1);
    EXPECT_EQ(ini.Counter(), 2);
}

}  // namespace
}  // namespace qmx
