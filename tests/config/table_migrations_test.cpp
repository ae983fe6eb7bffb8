/*
 * Runs one migration element at a time against a small table document and compares the whole
 * document afterwards with an expected text. Each case parses its own copy, hands the Item table
 * and the root of the migration to migrateNode, then checks both the returned flag and the
 * resulting XML. A migration that finds no target or no known action must return false and leave
 * the document as it was.
 */
#include "config/table_migrations.h"

#include "common/xml_helpers.h"
#include "config_test_support.h"

#include <QDomDocument>

namespace qmx::test {
namespace {

// Written without white space between the elements, because this text is also the expected result
// of the cases that change nothing.
const char* const kTables =
    "<TABLES><TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"sku\">a</MAPPING><MAPPING TARGET=\"price\">b</MAPPING>"
    "</MAPPINGS></TABLE></TABLES>";

// One migration and its outcome; applied is the value migrateNode must return, and name becomes
// part of the test name.
struct NodeCase {
    const char* name;
    const char* migration;  // a TABLE element of TABLEUPDATE
    bool applied;
    const char* expected;  // the document afterwards
};

class MigrateNodeTest : public ::testing::TestWithParam<NodeCase> {};

TEST_P(MigrateNodeTest, AppliesTheActionAtTheEndOfTheChain)
{
    QDomDocument document = parseWideStringXML(QString::fromUtf8(kTables), QStringLiteral("tables"));
    const QDomDocument migration = parseWideStringXML(QString::fromUtf8(GetParam().migration), QStringLiteral("m"));
    ASSERT_FALSE(migration.isNull());
    const QDomElement item = document.documentElement().firstChildElement(QStringLiteral("TABLE"));

    EXPECT_EQ(migrateNode(item, migration.documentElement()), GetParam().applied);
    // Compares from the root rather than from item, since the REMOVE case takes item out of the
    // document. The expected texts list attributes in alphabetical order, whatever order they were
    // set in.
    EXPECT_EQ(canonicalXml(document.documentElement()), QString::fromUtf8(GetParam().expected));
}

// ENABLE and DISABLE each write two attributes: ENABLED, and HIDDEN with the opposite value. A
// MAPPING without TARGET addresses the first mapping, so sku is hidden or removed and price stays.
// UnknownElement descends into a DEFINITION that the Item table does not have, so its REMOVE must
// not fall back on a parent.
INSTANTIATE_TEST_SUITE_P(
    Actions, MigrateNodeTest,
    ::testing::Values(
        NodeCase{"HideTable", "<TABLE NAME=\"Item\" ACTION=\"HIDE\"/>", true,
                 "<TABLES><TABLE HIDDEN=\"TRUE\" NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"sku\">a</MAPPING>"
                 "<MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE></TABLES>"},
        NodeCase{"ShowInAnyCase", "<TABLE NAME=\"Item\" ACTION=\"show\"/>", true,
                 "<TABLES><TABLE HIDDEN=\"FALSE\" NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"sku\">a</MAPPING>"
                 "<MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE></TABLES>"},
        NodeCase{"Enable", "<TABLE NAME=\"Item\" ACTION=\"ENABLE\"/>", true,
                 "<TABLES><TABLE ENABLED=\"TRUE\" HIDDEN=\"FALSE\" NAME=\"Item\"><MAPPINGS>"
                 "<MAPPING TARGET=\"sku\">a</MAPPING><MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE></TABLES>"},
        NodeCase{"Disable", "<TABLE NAME=\"Item\" ACTION=\"DISABLE\"/>", true,
                 "<TABLES><TABLE ENABLED=\"FALSE\" HIDDEN=\"TRUE\" NAME=\"Item\"><MAPPINGS>"
                 "<MAPPING TARGET=\"sku\">a</MAPPING><MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE></TABLES>"},
        NodeCase{"RemoveTable", "<TABLE NAME=\"Item\" ACTION=\"REMOVE\"/>", true, "<TABLES/>"},
        NodeCase{"HideFirstMapping", "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING ACTION=\"HIDE\"/></MAPPINGS></TABLE>",
                 true,
                 "<TABLES><TABLE NAME=\"Item\"><MAPPINGS><MAPPING HIDDEN=\"TRUE\" TARGET=\"sku\">a</MAPPING>"
                 "<MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE></TABLES>"},
        NodeCase{"RemoveFirstMapping",
                 "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING ACTION=\"REMOVE\"/></MAPPINGS></TABLE>", true,
                 "<TABLES><TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"price\">b</MAPPING></MAPPINGS></TABLE>"
                 "</TABLES>"},
        NodeCase{"UnknownElement",
                 "<TABLE NAME=\"Item\"><DEFINITION><FILTER ACTION=\"REMOVE\"/></DEFINITION></TABLE>", false, kTables},
        NodeCase{"UnknownAction", "<TABLE NAME=\"Item\" ACTION=\"EXPLODE\"/>", false, kTables},
        NodeCase{"NoAction", "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING/></MAPPINGS></TABLE>", false, kTables}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx::test
