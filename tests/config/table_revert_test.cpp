/*
 * Checks how a table of the current document is put back to its state in a reference document, as
 * a whole or just its definition or its mappings. The lower half works on two parsed documents,
 * and the upper one first loads the reference from a file through the document store. Both change
 * the current document in place and return false, with the document untouched, when the reference
 * has no such table or can't be read.
 */
#include "config/table_revert.h"

#include "common/xml_helpers.h"
#include "config_test_support.h"
#include "support/recording_prompts.h"

#include <QStringList>

namespace qmx::test {
namespace {

// Item stands between two neighbours, is disabled, and carries a SYNCSTAMP and STATISTICS that the
// reference lacks, so each case shows which of these survive.
const char* const kCurrent =
    "<TABLES><TABLE NAME=\"Other\"/>"
    "<TABLE ENABLED=\"FALSE\" NAME=\"Item\" SYNCSTAMP=\"42\"><DEFINITION><KEY>old</KEY></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"sku\">Item.Old</MAPPING></MAPPINGS><STATISTICS LASTSYNC=\"7\"/></TABLE>"
    "<TABLE NAME=\"Last\"/></TABLES>";
// The table sought is second and spelled ITEM, so finding it takes a walk along the siblings and a
// comparison without regard to case.
const char* const kReference =
    "<TABLES><TABLE NAME=\"Customer\"><DEFINITION><KEY>c</KEY></DEFINITION></TABLE>"
    "<TABLE NAME=\"ITEM\" ENABLED=\"TRUE\" TYPE=\"TABLE\"><DEFINITION><KEY>new</KEY></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"sku\">Item.ItemLookupCode</MAPPING></MAPPINGS></TABLE></TABLES>";

// Looks the table up afresh by name, ignoring case, because a full revert leaves it named ITEM
// instead of Item. Gives a null element when no table matches.
QDomElement itemOf(const QDomDocument& document)
{
    for (QDomElement table = document.documentElement().firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (table.attribute(QStringLiteral("NAME")).compare(QStringLiteral("item"), Qt::CaseInsensitive) == 0)
            return table;
    }
    return {};
}

// One set of options and the canonical text the Item table must have after the revert.
struct RevertCase {
    const char* name;
    TqmRevertOptionSet options;
    const char* expectedItem;
};

class RevertTableByNodeTest : public ::testing::TestWithParam<RevertCase> {};

TEST_P(RevertTableByNodeTest, ReplacesWhatTheOptionsName)
{
    QDomDocument current = parseWideStringXML(QString::fromUtf8(kCurrent), QStringLiteral("current"));
    const QDomDocument reference = parseWideStringXML(QString::fromUtf8(kReference), QStringLiteral("reference"));

    // The reference argument is just the first TABLE, here Customer; the function itself has to go
    // on from there to ITEM.
    ASSERT_TRUE(RevertTableByNode(itemOf(current), reference.documentElement().firstChildElement(QStringLiteral("TABLE")),
                                  GetParam().options));
    EXPECT_EQ(canonicalXml(itemOf(current)), QString::fromUtf8(GetParam().expectedItem));
    // The neighbours and the order stay.
    const QDomElement root = current.documentElement();
    EXPECT_EQ(root.firstChildElement().attribute(QStringLiteral("NAME")), QStringLiteral("Other"));
    EXPECT_EQ(root.lastChildElement().attribute(QStringLiteral("NAME")), QStringLiteral("Last"));
    EXPECT_EQ(root.childNodes().count(), 3);
}

// With qmRevertAll the attributes come from the reference and SYNCSTAMP and STATISTICS are gone,
// yet the disabled state is carried over: ENABLED becomes 0 although the reference says TRUE. The
// partial reverts leave the table's attributes alone and put the new section last, so DEFINITION
// ends up behind STATISTICS.
INSTANTIATE_TEST_SUITE_P(
    Options, RevertTableByNodeTest,
    ::testing::Values(
        // The whole table, keeping its disabled state.
        RevertCase{"All", qmRevertAll,
                   "<TABLE ENABLED=\"0\" NAME=\"ITEM\" TYPE=\"TABLE\"><DEFINITION><KEY>new</KEY></DEFINITION>"
                   "<MAPPINGS><MAPPING TARGET=\"sku\">Item.ItemLookupCode</MAPPING></MAPPINGS></TABLE>"},
        RevertCase{"Definition", qmRevertTableDefinition,
                   "<TABLE ENABLED=\"FALSE\" NAME=\"Item\" SYNCSTAMP=\"42\">"
                   "<MAPPINGS><MAPPING TARGET=\"sku\">Item.Old</MAPPING></MAPPINGS><STATISTICS LASTSYNC=\"7\"/>"
                   "<DEFINITION><KEY>new</KEY></DEFINITION></TABLE>"},
        RevertCase{"Mappings", qmRevertFieldMappings,
                   "<TABLE ENABLED=\"FALSE\" NAME=\"Item\" SYNCSTAMP=\"42\"><DEFINITION><KEY>old</KEY></DEFINITION>"
                   "<STATISTICS LASTSYNC=\"7\"/>"
                   "<MAPPINGS><MAPPING TARGET=\"sku\">Item.ItemLookupCode</MAPPING></MAPPINGS></TABLE>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RevertTableByNode, AnEnabledTableStaysEnabledAndAnUnknownTableIsNotReverted)
{
    QDomDocument current = parseWideStringXML(QStringLiteral("<TABLES><TABLE NAME=\"Item\"/><TABLE NAME=\"Gone\"/></TABLES>"),
                                               QStringLiteral("current"));
    const QDomDocument reference = parseWideStringXML(QString::fromUtf8(kReference), QStringLiteral("reference"));
    const QDomElement firstReference = reference.documentElement().firstChildElement(QStringLiteral("TABLE"));

    ASSERT_TRUE(RevertTableByNode(itemOf(current), firstReference, qmRevertAll));
    // Item has no ENABLED attribute here, which counts as enabled, and the full revert writes that
    // out as 1.
    EXPECT_EQ(itemOf(current).attribute(QStringLiteral("ENABLED")), QStringLiteral("1"));

    const QDomElement gone = current.documentElement().lastChildElement();
    // The reference has no table named Gone, so even a full revert must neither empty nor remove
    // it.
    EXPECT_FALSE(RevertTableByNode(gone, firstReference, qmRevertAll));
    EXPECT_EQ(canonicalXml(gone), QStringLiteral("<TABLE NAME=\"Gone\"/>"));
}

class RevertTableTest : public ProfileFolderTest {
protected:
    // The name is appended directly, so m_global has to end in a separator. A failed ASSERT leaves
    // this helper but not the calling test. The file is closed when the function returns, so its
    // content can be read right after.
    void writeGlobal(const QString& name, const QByteArray& content)
    {
        QFile file(m_global + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(RevertTableTest, RevertsFromAFileOfTheGlobalFolderOrFromATableRoot)
{
    writeGlobal(QStringLiteral("Reference.xml"), kReference);
    writeGlobal(QStringLiteral("Single.xml"), "<TABLE NAME=\"item\"><DEFINITION><KEY>single</KEY></DEFINITION></TABLE>");
    QDomDocument current = parseWideStringXML(QString::fromUtf8(kCurrent), QStringLiteral("current"));

    // A bare file name is looked up in the global folder, while the second call below passes a
    // full path.
    EXPECT_TRUE(RevertTable(*m_store, QStringLiteral("Reference.xml"), QStringLiteral("Ref"), itemOf(current),
                            qmRevertFieldMappings, nullptr));
    EXPECT_TRUE(canonicalXml(itemOf(current)).contains(QStringLiteral("Item.ItemLookupCode")));

    // Here the root of the file is the TABLE itself, not a TABLES list. The call works on the
    // result of the first revert.
    EXPECT_TRUE(RevertTable(*m_store, m_global + QStringLiteral("Single.xml"), QStringLiteral("Ref"), itemOf(current),
                            qmRevertTableDefinition, nullptr));
    EXPECT_TRUE(canonicalXml(itemOf(current)).contains(QStringLiteral("single")));
}

TEST_F(RevertTableTest, AMissingOrCorruptFileIsReportedOnlyWithAWindow)
{
    writeGlobal(QStringLiteral("Broken.xml"), "<TABLES><TABLE NAME=\"Item\">");
    QDomDocument current = parseWideStringXML(QString::fromUtf8(kCurrent), QStringLiteral("current"));
    const QString before = canonicalXml(current);
    RecordingPrompts prompts;

    // Each file is tried with and without prompts: four failing calls, but just two messages, as
    // the calls with nullptr stay silent.
    for (const QString& file : {QStringLiteral("Missing.xml"), QStringLiteral("Broken.xml")}) {
        EXPECT_FALSE(RevertTable(*m_store, file, QStringLiteral("Ref"), itemOf(current), qmRevertAll,
                                 &prompts));
        EXPECT_FALSE(RevertTable(*m_store, file, QStringLiteral("Ref"), itemOf(current), qmRevertAll,
                                 nullptr));
    }
    // Stops the test before the index below could run past the end of an empty list.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Data Error"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Unable to load table data - it is missing or corrupt"));
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    // The reference is read before anything is replaced, so a failed load costs the current
    // document nothing.
    EXPECT_EQ(canonicalXml(current), before);
    EXPECT_TRUE(redLines().isEmpty());
}

}  // namespace
}  // namespace qmx::test
