#include "sync/sync_sql_fragments.h"

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "recording_session.h"
#include "sync_sql_test_support.h"

#include <gtest/gtest.h>
#include <optional>

namespace qmx {
namespace {

const QString kSqlServer = QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Pos;Data Source=shop");

// The fragments on the SQL Server plugin, reached through the facade.
class SqlServerFragments : public ::testing::Test {
protected:
    SqlServerFragments() { dao.reconfigure(session); }

    // A TABLE named Item whose DEFINITION holds the text, in a document with the property
    // "store" = 7.
    QDomElement table(const QString& definition, const QString& rest = QString())
    {
        document = test::tableDocument(
            QStringLiteral("<TABLES><PROPERTIES><PROPERTY NAME=\"store\">7</PROPERTY></PROPERTIES>"
                           "<TABLE NAME=\"Item\"><DEFINITION>%1</DEFINITION>%2</TABLE></TABLES>")
                .arg(definition, rest));
        return test::firstTable(document);
    }

    test::RecordingSession session{kSqlServer};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    SyncSqlFragments fragments{dao};
    QDomDocument document;
};

TEST_F(SqlServerFragments, WhereClauseFollowsTheFiltersInDocumentOrder)
{
    const struct {
        const char* name;
        const char* filters;
        const char* expected;
    } cases[] = {
        {"no filter", "", ""},
        {"one filter", "<FILTER>a = 1</FILTER>", " WHERE  (a = 1) "},
        {"connector upper-cased", "<FILTER>a = 1</FILTER><FILTER TYPE=\"or\">b = 2</FILTER>",
         " WHERE  (a = 1) OR (b = 2) "},
        {"AND without TYPE", "<FILTER>a = 1</FILTER><FILTER>b = 2</FILTER>", " WHERE  (a = 1) AND (b = 2) "},
        {"TYPE of the first filter unused", "<FILTER TYPE=\"OR\">a = 1</FILTER>", " WHERE  (a = 1) "},
        {"blank first filter suppresses all", "<FILTER>  </FILTER><FILTER>b = 2</FILTER>", ""},
        {"later empty filter", "<FILTER>a = 1</FILTER><FILTER TYPE=\"OR\"></FILTER>", " WHERE  (a = 1) OR () "},
        {"tokens expanded", "<FILTER>StoreID = %QMX:PROPERTY/store%</FILTER>", " WHERE  (StoreID = 7) "},
        {"filter in a CDATA section", "<FILTER> <![CDATA[a < 1 AND b > 2]]> </FILTER>", " WHERE  (a < 1 AND b > 2) "},
        {"other elements between", "<FILTER>a = 1</FILTER><JOIN>x</JOIN><FILTER>b = 2</FILTER>",
         " WHERE  (a = 1) AND (b = 2) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fragments.getTableWhereClause(table(QString::fromUtf8(c.filters))), QString::fromUtf8(c.expected));
    }
}

TEST_F(SqlServerFragments, JoinClausesQuoteNamesAndRefuseWhatCannotBeBuilt)
{
    const struct {
        const char* name;
        const char* join;
        std::optional<const char*> expected;
    } cases[] = {
        {"worked example", R"(<JOIN TYPE="1" ALIAS="d" LEFTFIELD="Item.DepartmentID" RIGHTFIELD="d.ID">Department</JOIN>)",
         " LEFT OUTER JOIN [Department] [d] WITH (NOLOCK)  ON Item.DepartmentID = d.ID"},
        {"no TYPE, no ALIAS", R"(<JOIN LEFTFIELD="a.x" RIGHTFIELD="b.y">Dept</JOIN>)",
         " RIGHT OUTER JOIN [Dept]  WITH (NOLOCK)  ON a.x = b.y"},
        {"TYPE not a number", R"(<JOIN TYPE="left" ALIAS="d" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)",
         " RIGHT OUTER JOIN [Dept] [d] WITH (NOLOCK)  ON a.x = d.y"},
        {"TYPE 0", R"(<JOIN TYPE="0" ALIAS="d" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)",
         " FULL OUTER JOIN [Dept] [d] WITH (NOLOCK)  ON a.x = d.y"},
        {"TYPE 4 has two blanks", R"(<JOIN TYPE="4" ALIAS="d" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)",
         " LEFT  JOIN [Dept] [d] WITH (NOLOCK)  ON a.x = d.y"},
        {"TYPE 9 with EXPRESSION",
         R"(<JOIN TYPE="9" ALIAS="d" LEFTFIELD="a.x" RIGHTFIELD="d.y" EXPRESSION="AND d.Active = 1">Dept</JOIN>)",
         " INNER JOIN [Dept] [d] WITH (NOLOCK)  ON a.x = d.y AND d.Active = 1"},
        {"hostile names quoted", R"(<JOIN TYPE="9" ALIAS="d]; --" LEFTFIELD="a.x" RIGHTFIELD="d.y">De]pt;</JOIN>)",
         " INNER JOIN [De]]pt;] [d]]; --] WITH (NOLOCK)  ON a.x = d.y"},
        {"tokens left for the whole statement",
         R"(<JOIN TYPE="9" LEFTFIELD="a.x" RIGHTFIELD="%QMX:PROPERTY/store%">Dept</JOIN>)",
         " INNER JOIN [Dept]  WITH (NOLOCK)  ON a.x = %QMX:PROPERTY/store%"},
        {"TYPE 10", R"(<JOIN TYPE="10" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)", std::nullopt},
        {"TYPE -1", R"(<JOIN TYPE="-1" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)", std::nullopt},
        {"no table", R"(<JOIN TYPE="1" LEFTFIELD="a.x" RIGHTFIELD="d.y"> </JOIN>)", std::nullopt},
        {"no RIGHTFIELD", R"(<JOIN TYPE="1" LEFTFIELD="a.x">Dept</JOIN>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDomElement join = table(QString::fromUtf8(c.join)).firstChildElement(QStringLiteral("DEFINITION"))
                                     .firstChildElement(QStringLiteral("JOIN"));
        const std::optional<QString> clause = fragments.buildJoinStatement(join);
        if (c.expected) {
            ASSERT_TRUE(clause.has_value());
            EXPECT_EQ(*clause, QString::fromUtf8(*c.expected));
            EXPECT_EQ(SyncSqlFragments::joinError(join), QString());
        } else {
            EXPECT_FALSE(clause.has_value()) << clause.value_or(QString()).toStdString();
            EXPECT_FALSE(SyncSqlFragments::joinError(join).isEmpty());
        }
    }
}

TEST_F(SqlServerFragments, JoinedTablesConcatenateOrFailAsAWhole)
{
    const QString first = QStringLiteral(R"(<JOIN TYPE="1" ALIAS="d" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dept</JOIN>)");
    const QString second = QStringLiteral(R"(<JOIN TYPE="9" LEFTFIELD="a.z" RIGHTFIELD="Cat.z">Cat</JOIN>)");
    EXPECT_EQ(fragments.GetJoinedTables(table(QString())), QString());
    EXPECT_EQ(fragments.GetJoinedTables(table(first + second)),
              QStringLiteral(" LEFT OUTER JOIN [Dept] [d] WITH (NOLOCK)  ON a.x = d.y"
                             " INNER JOIN [Cat]  WITH (NOLOCK)  ON a.z = Cat.z"));

    // Leaving a join out would change which rows a statement returns.
    const QDomElement bad = table(first + QStringLiteral(R"(<JOIN TYPE="12" LEFTFIELD="a" RIGHTFIELD="b">X</JOIN>)"));
    EXPECT_EQ(fragments.GetJoinedTables(bad), std::nullopt);
    EXPECT_EQ(fragments.joinedTables(bad).error,
              QStringLiteral("the JOIN of X has the TYPE 12, which is no join type (0 to 9)"));
    EXPECT_EQ(fragments.joinedTables(table(first + second)).error, QString());
}

TEST_F(SqlServerFragments, PreviewJoinHasNoLockHint)
{
    EXPECT_EQ(fragments.BuildJoinStatement(QStringLiteral("LEFT OUTER"), QStringLiteral("Department"),
                                           QStringLiteral("Item.DepartmentID"), QStringLiteral("d.ID"),
                                           QStringLiteral("d")),
              QStringLiteral("LEFT OUTER JOIN [Department] as [d] ON Item.DepartmentID = d.ID "));
    EXPECT_EQ(fragments.BuildJoinStatement(QStringLiteral("INNER"), QStringLiteral("Dep]t"), QStringLiteral("a"),
                                           QStringLiteral("b"), QStringLiteral("  ")),
              QStringLiteral("INNER JOIN [Dep]]t] ON a = b "));
}

TEST_F(SqlServerFragments, SelectListMapsEveryTargetInDocumentOrder)
{
    const QString mappings = QStringLiteral(
        "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
        "<MAPPING TARGET=\"store\" HIDDEN=\"TRUE\"> %QMX:PROPERTY/store% </MAPPING>"
        "<MAPPING TARGET=\"productimage_data\">Item.Picture</MAPPING>"
        "<MAPPING TARGET=\"na]me\">Item.Description</MAPPING></MAPPINGS>");
    const QDomElement item = table(QString(), mappings);
    EXPECT_EQ(fragments.GetTableFieldsXML(item, true, QString()),
              QStringLiteral("Item.ID AS [id],7 AS [store],Item.Picture AS [productimage_data],"
                             "Item.Description AS [na]]me],"));
    EXPECT_EQ(fragments.GetTableFieldsXML(item, false, QStringLiteral("productimage_data")),
              QStringLiteral("Item.ID AS [id],7 AS [store],1 AS [productimage_data],Item.Description AS [na]]me],"));
    // The exclusion compares exactly.
    EXPECT_EQ(fragments.GetTableFieldsXML(item, false, QStringLiteral("ProductImage_Data")),
              fragments.GetTableFieldsXML(item, false, QString()));

    document.documentElement().firstChildElement(QStringLiteral("TABLE")).setAttribute(QStringLiteral("CHECKSUMFIELD"),
                                                                                     QStringLiteral("LastUpdated"));
    EXPECT_TRUE(fragments.GetTableFieldsXML(item, false, QString())
                    .endsWith(QStringLiteral("Item.Description AS [na]]me],CONVERT(smalldatetime, LastUpdated) as "
                                             "[LastUpdated], ")));
    EXPECT_EQ(fragments.GetTableFieldsXML(table(QString()), false, QString()), QString());
}

TEST_F(SqlServerFragments, RelatedTablesListThePrimaryTableThenEveryJoin)
{
    QStringList tables{QStringLiteral("Kept")};
    QStringList aliases{QStringLiteral("Kept")};
    fragments.GetRelatedTables(tables, aliases, QDomElement());
    EXPECT_EQ(tables, QStringList{"Kept"});

    fragments.GetRelatedTables(
        tables, aliases,
        table(QStringLiteral("<PRIMARYTABLE>Item</PRIMARYTABLE>"
                             R"(<JOIN TYPE="1" ALIAS="d" LEFTFIELD="a" RIGHTFIELD="b">Department</JOIN>)"
                             R"(<JOIN TYPE="1" LEFTFIELD="a" RIGHTFIELD="b">Item</JOIN>)")));
    EXPECT_EQ(tables, (QStringList{"Kept", "Item", "Department", "Item"}));
    EXPECT_EQ(aliases, (QStringList{"Kept", "Item", "d", "Item"}));
}

TEST_F(SqlServerFragments, FieldIndexTriesThePlainThenTheQuotedForms)
{
    const QStringList fields{"Item.ID", "[Item].[Name]", "Item.[Price]", "[Item].Cost", "[Shop].[ID]", "Shop.ID"};
    const struct {
        const char* table;
        const char* field;
        int expected;
    } cases[] = {
        {"Item", "ID", 0},   {"Item", "Name", 1}, {"Item", "Price", 2}, {"Item", "Cost", 3},
        {"item", "id", 0},   {"Shop", "ID", 5},   {"Item", "Missing", -1}, {"Other", "ID", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        EXPECT_EQ(fragments.FieldIndex(fields, QString::fromUtf8(c.table), QString::fromUtf8(c.field)), c.expected);
    }
}

TEST_F(SqlServerFragments, InternalNamesComeFromTheFacade)
{
    EXPECT_EQ(fragments.GetCacheTableName(QStringLiteral("[Item]"), QStringLiteral("Default")),
              QStringLiteral("Cartlane_item"));
    EXPECT_EQ(fragments.GetCacheTableName(QStringLiteral("Item"), QStringLiteral("Shop 2")),
              QStringLiteral("QmxSync_shop2_item"));
    EXPECT_EQ(fragments.prefixTableName(QStringLiteral("[Picture Details]")), QStringLiteral("Cartlane_picturedetails"));
}

// "abcdefg" with the control characters 1, 8, 11, 12, 14 and 31 between the letters.
QString withControls()
{
    QString text = QStringLiteral("a");
    const char16_t controls[] = {0x01, 0x08, 0x0b, 0x0c, 0x0e, 0x1f};
    for (qsizetype i = 0; i < 6; ++i) {
        text += QChar(controls[i]);
        text += QChar(char16_t(u'b' + i));
    }
    return text;
}

TEST(DBEscape, QuotesEveryValueAsOneLiteral)
{
    const struct {
        const char* name;
        QString value;
        QString expected;
    } cases[] = {
        {"quote and backslash", QStringLiteral("O'Neil\\x"), QStringLiteral("'O''Neil\\\\x'")},
        {"empty", QString(), QStringLiteral("''")},
        {"line breaks and tab kept", QStringLiteral("a\nb\r\tc"), QStringLiteral("'a\nb\r\tc'")},
        {"control characters dropped", withControls(), QStringLiteral("'abcdefg'")},
        {"NUL kept", QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"),
         QString(QStringLiteral("'a")) + QChar(0) + QStringLiteral("b'")},
        {"statement in a value", QStringLiteral("x'; DROP TABLE Item; --"), QStringLiteral("'x''; DROP TABLE Item; --'")},
        {"non-ASCII kept", QStringLiteral(u"Caf\u00e9 \u20ac"), QStringLiteral(u"'Caf\u00e9 \u20ac'")},
        {"only quotes and backslashes", QStringLiteral("'\\'"), QStringLiteral("'''\\\\'''")},
        {"emoji kept", QStringLiteral(u"a\U0001F600'"), QStringLiteral(u"'a\U0001F600'''")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DBEscape(c.value), c.expected);
    }
}

// A value in Latin-1 (a column's ASCII text as the cursor holds it) makes the literal its UTF-16
// form makes, within the room it is given.
TEST(DBEscape, QuotesALatin1ValueAsItsUtf16Form)
{
    QByteArray everyCharacter;
    for (int code = 0; code < 0x100; ++code)
        everyCharacter += char(code);
    const QByteArray values[] = {"O'Neil\\x", "", "a\nb\r\tc", "\x01\x1f x\x7f\x80\xff", "''\\\\",
                                 QByteArray("a\0b", 3), everyCharacter};
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.toHex(' ').toStdString());
        const qsizetype room = 2 * value.size() + 2;
        QString literal(room + 1, QLatin1Char('#'));
        const QChar* const end = writeDBEscaped(literal.data(), QLatin1StringView(value));
        ASSERT_LE(end - literal.constData(), room);
        EXPECT_EQ(literal.back(), QLatin1Char('#'));
        EXPECT_EQ(QStringView(literal.constData(), end), DBEscape(QString::fromLatin1(value)));
    }
}

TEST(IsNormalField, AcceptsOnlyPlainColumnReferences)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"", true},           {"[Item].[Price]", true}, {"Item_2.Price-Net", true}, {"Item.Price*2", false},
        {"Item.Price)", false}, {"Item Price", false},  {"'x'", false},             {"Pr\xc3\xaf" "ce", false},
        {"a;b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNormalField(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(ExtractFieldName, TakesThePartAfterTheLastDot)
{
    EXPECT_EQ(ExtractFieldName(QStringLiteral("Item.ID")), QStringLiteral("ID"));
    EXPECT_EQ(ExtractFieldName(QStringLiteral("[dbo].[Item].[ID]")), QStringLiteral("[ID]"));
    EXPECT_EQ(ExtractFieldName(QStringLiteral("ID")), QStringLiteral("ID"));
    EXPECT_EQ(ExtractFieldName(QStringLiteral("Item.")), QString());
}

TEST(TableDocumentLookups, FindTablesProfilesAndCacheTypes)
{
    const QDomDocument document = test::tableDocument(QStringLiteral(
        "<TABLES>"
        "<TABLE NAME=\"Item\" CACHETYPE=\"25\"/>"
        "<TABLE NAME=\"Department\" TYPE=\"table\" CACHETYPE=\"many\"/>"
        "<TABLE NAME=\"productimages\" TYPE=\"image\"><DEFINITION>"
        "<PROFILE NAME=\"Large\" WIDTH=\"800\"><WATERMARK>w.png</WATERMARK></PROFILE>"
        "<PROFILE NAME=\"Thumb\" WIDTH=\"80\"/></DEFINITION></TABLE>"
        "</TABLES>"));
    QStringList names{QStringLiteral("kept")};
    EXPECT_TRUE(GetTableNamesByType(document, names, QStringLiteral("TABLE")));
    EXPECT_EQ(names, (QStringList{"kept", "Item", "Department"}));
    names.clear();
    EXPECT_TRUE(GetTableNamesByType(document, names, QStringLiteral("IMAGE")));
    EXPECT_EQ(names, QStringList{"productimages"});
    names.clear();
    EXPECT_TRUE(GetTableNamesByType(document, names, QStringLiteral("image")));
    EXPECT_EQ(names, QStringList());
    EXPECT_FALSE(GetTableNamesByType(test::tableDocument(QStringLiteral("<OTHER/>")), names, QStringLiteral("TABLE")));
    EXPECT_FALSE(GetTableNamesByType(QDomDocument(), names, QStringLiteral("TABLE")));

    const QDomElement item = test::firstTable(document);
    EXPECT_EQ(GetTableChecksumDataType(item), 25);
    EXPECT_EQ(GetTableChecksumDataType(item.nextSiblingElement()), FieldTypeOrdinal::String);
    EXPECT_EQ(GetTableChecksumDataType(item.nextSiblingElement().nextSiblingElement()), FieldTypeOrdinal::String);
    EXPECT_EQ(GetTableChecksumDataType(QDomElement()), FieldTypeOrdinal::String);

    const QDomElement large = GetImageProfileByDetail(document, QStringLiteral("NAME"), QStringLiteral("large"));
    EXPECT_EQ(large.attribute(QStringLiteral("WIDTH")), QStringLiteral("800"));
    EXPECT_EQ(GetImageProfileByDetail(document, QStringLiteral("WIDTH"), QStringLiteral("80"))
                  .attribute(QStringLiteral("NAME")),
              QStringLiteral("Thumb"));
    EXPECT_TRUE(GetImageProfileByDetail(document, QStringLiteral("NAME"), QStringLiteral("Medium")).isNull());
    EXPECT_TRUE(GetImageProfileByDetail(document, QStringLiteral("HEIGHT"), QString()).isNull());
    EXPECT_EQ(GetProfileElement(large, QStringLiteral("WATERMARK")).text(), QStringLiteral("w.png"));
    EXPECT_TRUE(GetProfileElement(large, QStringLiteral("BORDER")).isNull());
}

TEST(FieldTypeOrdinals, IntegersKeepIntegerCacheKeys)
{
    for (const int type : {2, 3, 14, 25, 42, 43}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(isIntegerFieldType(type));
        EXPECT_EQ(cacheKeyTypeOfFieldType(type), CacheKeyType::Integer);
    }
    for (const int type : {0, 1, 9, 24, 99}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(cacheKeyTypeOfFieldType(type), CacheKeyType::Text);
        EXPECT_EQ(fieldKindOfFieldType(type), db::FieldKind::Text);
    }
    EXPECT_EQ(fieldKindOfFieldType(FieldTypeOrdinal::LargeInt), db::FieldKind::Int64);
    EXPECT_EQ(fieldKindOfFieldType(FieldTypeOrdinal::Integer), db::FieldKind::Int32);
}

TEST(FieldTypeOrdinals, KindsAndOrdinalsAgree)
{
    const struct {
        db::FieldKind kind;
        int ordinal;
    } cases[] = {{db::FieldKind::Text, 1},     {db::FieldKind::Int16, 2},   {db::FieldKind::Int32, 3},
                 {db::FieldKind::Int64, 25},   {db::FieldKind::Boolean, 5}, {db::FieldKind::DateTime, 11},
                 {db::FieldKind::Blob, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(fieldTypeOrdinal(c.kind), c.ordinal);
        EXPECT_EQ(isStringFieldType(c.ordinal), c.kind == db::FieldKind::Text);
    }
    EXPECT_TRUE(isStringFieldType(FieldTypeOrdinal::WideString));
    EXPECT_FALSE(isStringFieldType(99));
    for (const int type : {2, 3, 25})
        EXPECT_EQ(fieldTypeOrdinal(fieldKindOfFieldType(type)), type);
}

}  // namespace
}  // namespace qmx
