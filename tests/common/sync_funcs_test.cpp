/*
 * Checks the expansion of %QMX:...% tokens in filter clauses and the table lookups that go with
 * it, against one small XML text. The fixture parses that text anew for each test and hands out
 * its root element; the tests pass the root, or a table found below it, to the functions under
 * test. A token names either a property or a table with a path into its definition, and a
 * well-formed token that resolves to nothing becomes empty text. Several tests also pass null
 * elements, which must give a null element, the default or an empty value.
 */
#include "common/sync_funcs.h"

#include "common/xml_helpers.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

// The odd entries each serve a case: NoValue has a lookup but no VALUE, Nested and Self hold
// tokens in their own values, GROUP is present but empty while ORDER is absent, and some texts
// have blanks around them so that trimming shows. Department must stay the first TABLE, because
// one test finds it by position.
const QString kTables = QStringLiteral(R"(<TABLES VERSION="11">
  <PROPERTIES>
    <PROPERTY NAME="StoreID"> 7 </PROPERTY>
    <PROPERTY NAME="Chosen"><LOOKUP>SELECT ID AS "key", Name AS "value" FROM Store</LOOKUP><VALUE>12</VALUE></PROPERTY>
    <PROPERTY NAME="NoValue"><LOOKUP>SELECT 1</LOOKUP></PROPERTY>
    <PROPERTY NAME="Nested">%QMX:PROPERTY/StoreID%</PROPERTY>
    <PROPERTY NAME="Self">x %QMX:PROPERTY/Self%</PROPERTY>
  </PROPERTIES>
  <TABLE NAME="Department"><DEFINITION><PRIMARYTABLE>Department</PRIMARYTABLE></DEFINITION></TABLE>
  <TABLE NAME="Item">
    <DEFINITION>
      <PRIMARYTABLE> Item </PRIMARYTABLE>
      <FILTER> Item.Inactive = 0 </FILTER>
      <GROUP/>
      <JOIN TYPE="1">Department<ALIAS>d</ALIAS></JOIN>
    </DEFINITION>
  </TABLE>
  <TABLE NAME="NoDefinition"/>
</TABLES>)");

class SyncFuncsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_document = parseWideStringXML(kTables, QStringLiteral("Tables.XML"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use root()
        // without checking it.
        ASSERT_FALSE(m_document.isNull());
    }
    QDomElement root() const { return m_document.documentElement(); }

private:
    QDomDocument m_document;
};

struct TokenCase {
    const char* name;
    QString clause;
    QString expected;
};

// A token of the given total length whose closing "%" is its last character.
QString tokenOfLength(qsizetype length)
{
    // The start has 14 characters, so a length of 101 is made of 14 + 86 + 1. The length must be
    // at least 15.
    const QString start = QStringLiteral("%QMX:PROPERTY/");
    return start + QString(length - start.size() - 1, QLatin1Char('A')) + QLatin1Char('%');
}

TEST_F(SyncFuncsTest, ExpandFilterTokens)
{
    const QString unterminated = tokenOfLength(102);  // closing "%" 101 characters after the opening one
    // Names match in any case, but the %QMX: prefix does not. The closing % may stand at most 100
    // characters after the opening one. An unterminated token ends the work: the text after it
    // stays as it is, even a good token, while replacements made before it remain. The finished
    // clause is trimmed at both ends. For a property with a LOOKUP the value is the VALUE text
    // alone, so the SELECT text does not leak into the filter.
    const TokenCase cases[] = {
        {"property", QStringLiteral("a = %QMX:PROPERTY/StoreID% AND b = 1"), QStringLiteral("a = 7 AND b = 1")},
        {"property in any case", QStringLiteral("a = %QMX:property/STOREid%"), QStringLiteral("a = 7")},
        {"two tokens", QStringLiteral("a = %QMX:PROPERTY/StoreID% OR c = %QMX:Property/storeid%"),
         QStringLiteral("a = 7 OR c = 7")},
        {"no slash", QStringLiteral("a = %QMX:StoreID% AND b"), QStringLiteral("a = __invalid_qmx_token__ AND b")},
        {"lower-case prefix", QStringLiteral("a = %qmx:StoreID%"), QStringLiteral("a = %qmx:StoreID%")},
        {"lower-case prefix before a token", QStringLiteral("%qmx:PROPERTY/StoreID% %QMX:PROPERTY/StoreID%"),
         QStringLiteral("%qmx:PROPERTY/StoreID% 7")},
        {"closing % at the limit", QStringLiteral("a=") + tokenOfLength(101) + QStringLiteral(" b"),
         QStringLiteral("a= b")},
        {"closing % beyond the limit",
         QStringLiteral("a=") + unterminated + QStringLiteral(" b=%QMX:PROPERTY/StoreID%"),
         QStringLiteral("a=") + unterminated + QStringLiteral(" b=%QMX:PROPERTY/StoreID%")},
        {"unterminated after a good token", QStringLiteral(" %QMX:PROPERTY/StoreID% %QMX:PROPERTY/StoreID "),
         QStringLiteral("7 %QMX:PROPERTY/StoreID")},
        {"missing table after a good token", QStringLiteral("a=%QMX:PROPERTY/StoreID% b=%QMX:Nothing/PRIMARYTABLE%"),
         QStringLiteral("a=7 b=")},
        {"unknown property", QStringLiteral("x%QMX:PROPERTY/Unknown%y"), QStringLiteral("xy")},
        {"lookup with value", QStringLiteral("%QMX:PROPERTY/Chosen%"), QStringLiteral("12")},
        {"lookup without value", QStringLiteral("x=%QMX:PROPERTY/NoValue%"), QStringLiteral("x=")},
        {"table element, names in any case", QStringLiteral("FROM %QMX:item/primarytable%"),
         QStringLiteral("FROM Item")},
        {"two element parts give the child", QStringLiteral("%QMX:Item/JOIN/ALIAS%.ID"), QStringLiteral("d.ID")},
        {"one element part gives the parent", QStringLiteral("%QMX:Item/JOIN%"), QStringLiteral("Departmentd")},
        {"missing element", QStringLiteral("[%QMX:Item/NOTHING/ALIAS%]"), QStringLiteral("[]")},
        {"empty element part", QStringLiteral("[%QMX:Item/%]"), QStringLiteral("[]")},
        {"table without definition", QStringLiteral("[%QMX:NoDefinition/PRIMARYTABLE%]"), QStringLiteral("[]")},
        {"value holding a token", QStringLiteral("%QMX:PROPERTY/Nested% + 1"), QStringLiteral("7 + 1")},
        {"no token", QStringLiteral("  50% off  "), QStringLiteral("50% off")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandFilterTokens(c.clause, root()), c.expected) << c.name;
}

TEST_F(SyncFuncsTest, SelfReferringValueStopsAtTheReplacementBound)
{
    // Each replacement turns the token into "x " plus the same token, so the number of "x " is the
    // number of replacements made, and the last token is left unexpanded. Without the bound this
    // value would never stop expanding.
    const QString expanded = expandFilterTokens(QStringLiteral("%QMX:PROPERTY/Self%"), root());
    EXPECT_EQ(expanded.count(QStringLiteral("x ")), kMaxTokenReplacements);
    EXPECT_TRUE(expanded.endsWith(QStringLiteral("x %QMX:PROPERTY/Self%"))) << expanded.right(40).toStdString();
}

TEST_F(SyncFuncsTest, TokensWithoutADocumentGiveEmptyValues)
{
    EXPECT_EQ(expandFilterTokens(QStringLiteral("a=%QMX:PROPERTY/StoreID% b=%QMX:Item/PRIMARYTABLE%"), QDomElement()),
              QStringLiteral("a= b="));
}

TEST_F(SyncFuncsTest, TransformMappingToken)
{
    EXPECT_EQ(transformMappingToken(QStringLiteral("%QMX:Item/FILTER%"), root()), QStringLiteral("Item.Inactive = 0"));
    // Without a slash the token is invalid and gives the marker text. With a slash and nothing
    // after it, it asks for a property with an empty name, which gives empty text.
    EXPECT_EQ(transformMappingToken(QStringLiteral("%QMX:%"), root()), QStringLiteral("__invalid_qmx_token__"));
    EXPECT_EQ(transformMappingToken(QStringLiteral("%QMX:PROPERTY/%"), root()), QString());
}

TEST_F(SyncFuncsTest, FindTableElementIgnoresCase)
{
    EXPECT_EQ(
        XMLAttribAsStringLiteral(findTableElement(root(), QStringLiteral("ITEM")), QStringLiteral("NAME"), QString()),
        QStringLiteral("Item"));
    // QDomElement compares by node identity, so this asks for the very same node, not for equal
    // content.
    EXPECT_EQ(findTableElement(root(), QStringLiteral("department")),
              root().firstChildElement(QStringLiteral("TABLE")));
    EXPECT_TRUE(findTableElement(root(), QStringLiteral("Items")).isNull());
    EXPECT_TRUE(findTableElement(QDomElement(), QStringLiteral("Item")).isNull());
}

TEST_F(SyncFuncsTest, EnclosingTableIsTheNearestTableOrNull)
{
    const QDomElement item = findTableElement(root(), QStringLiteral("Item"));
    // firstChildElement() skips the text "Department" and lands on ALIAS, so the search has to
    // climb over JOIN and DEFINITION to reach the table.
    const QDomElement alias = definitionOf(item).firstChildElement(QStringLiteral("JOIN")).firstChildElement();
    EXPECT_EQ(enclosingTable(item), item);
    EXPECT_EQ(enclosingTable(alias), item);
    EXPECT_TRUE(enclosingTable(root()).isNull());
    // A PROPERTY lies under PROPERTIES and TABLES, so the climb ends at the root without a match;
    // TABLES must not be taken for a TABLE.
    EXPECT_TRUE(enclosingTable(root().firstChildElement(QStringLiteral("PROPERTIES")).firstChildElement()).isNull());
    EXPECT_TRUE(enclosingTable(QDomElement()).isNull());
}

TEST_F(SyncFuncsTest, TableDefinitionItems)
{
    const QDomElement item = findTableElement(root(), QStringLiteral("Item"));
    const QDomElement bare = findTableElement(root(), QStringLiteral("NoDefinition"));
    const QString where = QStringLiteral(" WHERE ");
    EXPECT_EQ(GetTableDefinitionItem(item, QStringLiteral("PRIMARYTABLE"), QStringLiteral("d")),
              QStringLiteral("Item"));
    // An item that is present but empty gives empty text. The default "d" is for a missing item,
    // an empty item name, a table without a definition or a null table.
    EXPECT_EQ(GetTableDefinitionItem(item, QStringLiteral("GROUP"), QStringLiteral("d")), QString());
    EXPECT_EQ(GetTableDefinitionItem(item, QStringLiteral("ORDER"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(GetTableDefinitionItem(item, QString(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(GetTableDefinitionItem(bare, QStringLiteral("PRIMARYTABLE"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(GetTableDefinitionItem(QDomElement(), QStringLiteral("PRIMARYTABLE"), QStringLiteral("d")),
              QStringLiteral("d"));

    EXPECT_EQ(GetTableDefinitionItemPrefix(item, where, QStringLiteral("FILTER"), QString()),
              QStringLiteral(" WHERE Item.Inactive = 0"));
    // The prefix is put only before text, so an empty GROUP or an absent ORDER leaves no dangling
    // keyword in the SQL.
    EXPECT_EQ(GetTableDefinitionItemPrefix(item, QStringLiteral(" GROUP BY "), QStringLiteral("GROUP"), QString()),
              QString());
    EXPECT_EQ(GetTableDefinitionItemPrefix(item, QStringLiteral(" ORDER BY "), QStringLiteral("ORDER"), QString()),
              QString());
}

}  // namespace
}  // namespace qmx
