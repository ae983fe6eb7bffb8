/*
 * Checks how template text and its values turn into one SQL statement with bound parameters, or
 * are refused, under the rules of SQL Server, SQLite and MySQL. A table row gives the text, which
 * buildStatement cuts at its marks and feeds in order to a builder that takes its syntax and its
 * concatenation from the dialect's plugin. The first test compares the finished text and the bound
 * values, or the exception's message, with the row. The second expects a refusal wherever the text
 * brings a place of its own. Both compare whole strings, so a changed blank or message word fails
 * a row.
 */
#include "dao/plugins/dao_plugin_mssql.h"
#include "dao/plugins/dao_plugin_mysql.h"
#include "dao/plugins/dao_plugin_sqlite.h"
#include "dao_test_support.h"
#include "mail/template_statement.h"
#include "platform/exception.h"
#include "recording_session.h"

#include <QMetaType>
#include <gtest/gtest.h>

namespace qmx {
namespace {

enum class Dialect { SqlServer, SQLite, MySQL };

// The back ends' own plugins, on a session that runs nothing.
class Plugins {
public:
    // Hands out a reference into this object, so the Plugins must outlive whatever is built from
    // the result.
    const TQuillSyncDAOPluginBase& of(Dialect dialect) const
    {
        // The plugins are of different classes, so the casts give the branches the common base
        // type that the conditional operator needs. A dialect added to the enum would fall through
        // to MySQL here until it gets its own branch.
        return dialect == Dialect::SqlServer ? static_cast<const TQuillSyncDAOPluginBase&>(m_sqlServer)
             : dialect == Dialect::SQLite    ? static_cast<const TQuillSyncDAOPluginBase&>(m_sqlite)
                                             : m_mysql;
    }

private:
    // Must stay above the plugins: members are constructed in the order of declaration, and the
    // plugins' constructors use both the session and the log's debugger. Destruction runs the
    // other way, so these two also go last.
    test::RecordingSession m_session;
    test::DebugLogCapture m_log;
    TQuillSyncDAOPluginMSSQL m_sqlServer{m_session, m_log.debugger(), m_session.tableExistsTest()};
    TQuillSyncDAOPluginSQLiteReproV8 m_sqlite{m_session, m_log.debugger(), m_session.tableExistsTest()};
    TQuillSyncDAOPluginBaseMYSQL m_mysql{m_session, m_log.debugger(), m_session.tableExistsTest()};
};

// One template with one expected outcome. No flag says whether a row should succeed: the statement
// field is compared with the built text or with the refusal, whichever comes, so a row that
// changes sides fails on the text. Only A's value varies; B's is fixed in buildStatement.
struct StatementCase {
    const char* name;
    Dialect dialect;
    const char* text;       // {A} and {B} stand for the values A and B
    const char* a;
    const char* statement;  // or the refusal's words after "t.xml : "
    const char* values;     // the bound values as type:value, ";" between them
};

const StatementCase kCases[] = {
    {"NumberInCode", Dialect::SqlServer, "ID = {A}", "-5", "ID = ?", "qlonglong:-5"},
    {"DecimalInCode", Dialect::SqlServer, "Price > {A}", "12.50", "Price > ?", "double:12.5"},
    {"TextInCode", Dialect::SqlServer, "Name = {A}", "x' OR 1=1 --", "Name = ?", "QString:x' OR 1=1 --"},
    {"NegativeNumberAfterAMinus", Dialect::SQLite, "10-{A}", "-5", "10-?", "qlonglong:-5"},
    {"WholeLiteral", Dialect::SqlServer, "Comment = '{A}'", "7", "Comment = (?)", "QString:7"},
    {"InsideALiteral", Dialect::SQLite, "Name LIKE '%{A}%'", "a", "Name LIKE ('%' || ? || '%')", "QString:a"},
    {"NationalLiteral", Dialect::SqlServer, "Name = N'\xc3\xa4{A}'", "a", "Name = (N'\xc3\xa4' + ?)", "QString:a"},
    {"DoubledQuotesAroundAValue", Dialect::SqlServer, "'it''s {A}'''", "a", "('it''s ' + ? + '''')", "QString:a"},
    {"TwoValuesInALiteral", Dialect::SQLite, "'{A}{B}'", "a", "(? || ?)", "QString:a;QString:b"},
    {"LineComment", Dialect::SqlServer, "ID = 1 -- {A}\nAND 2 = {B}", "a", "ID = 1 --  \nAND 2 = ?", "QString:b"},
    {"StarBeforeAValueInAComment", Dialect::SQLite, "/**{A}*/ID", "/ UNION", "/** */ID", ""},
    {"StarAfterAComment", Dialect::SQLite, "Price/*net*/*{A}", "2", "Price/*net*/*?", "qlonglong:2"},
    {"NestedCommentsOnSqlServer", Dialect::SqlServer, "/* a /* b */ {A} */ ID = {B}", "a",
     "/* a /* b */   */ ID = ?", "QString:b"},
    {"CommentsDoNotNestOnSQLite", Dialect::SQLite, "/* a /* b */ ID = {A}", "a", "/* a /* b */ ID = ?", "QString:a"},
    {"CarriageReturnInALineCommentOnSQLite", Dialect::SQLite, "-- x\r{A}\nID", "a", "-- x\r \nID", ""},
    {"DashesOnSQLite", Dialect::SQLite, "ID = 1 --{A}", "0 OR 1=1", "ID = 1 -- ", ""},
    {"DashesWithoutABlankOnMySQL", Dialect::MySQL, "ID = 1 --{A}", "0", "ID = 1 --?", "qlonglong:0"},
    {"DashesWithABlankOnMySQL", Dialect::MySQL, "ID = 1 -- {A}", "0", "ID = 1 --  ", ""},
    {"HashCommentOnMySQL", Dialect::MySQL, "ID = 1 # {A}\n", "x\nOR 1=1", "ID = 1 #  \n", ""},
    {"HashOnSQLite", Dialect::SQLite, "ID = 1 # {A}", "a", "ID = 1 # ?", "QString:a"},
    {"DoubleQuotedLiteralOnMySQL", Dialect::MySQL, "Name = \"x\\\"{A}\"", "a", "Name = CONCAT(\"x\\\"\", ?)", "QString:a"},
    {"EscapedBackslashOnMySQL", Dialect::MySQL, "'a\\\\{A}'", "a", "CONCAT('a\\\\', ?)", "QString:a"},
    {"BackslashOnSQLite", Dialect::SQLite, "'a\\{A}'", "a", "('a\\' || ?)", "QString:a"},
    {"DoubledBracketOnSQLite", Dialect::SQLite, "[a]]{A}]", "a", "[a]]?]", "QString:a"},
    {"DoubledBracketOnSqlServer", Dialect::SqlServer, "[a]]{A}]", "a",
     "VARIABLE \"A\" stands inside a quoted name, where no value can go", ""},
    {"DoubleQuotedNameOnSQLite", Dialect::SQLite, "\"x{A}\"", "a",
     "VARIABLE \"A\" stands inside a quoted name, where no value can go", ""},
    {"BacktickNameOnMySQL", Dialect::MySQL, "`x{A}`", "a",
     "VARIABLE \"A\" stands inside a quoted name, where no value can go", ""},
    {"BackslashBeforeAValueOnMySQL", Dialect::MySQL, "'a\\{A}'", "a",
     "VARIABLE \"A\" stands right after an escape character (\"\\\"), where no value can go", ""},
    {"ExecutableCommentOnMySQL", Dialect::MySQL, "/*!50000 {A} */", "a",
     "VARIABLE \"A\" stands inside a comment the database runs (\"/*!\"), where no value can go", ""},
    {"TwoValuesSideBySide", Dialect::SQLite, "Name = {A}{B}", "a",
     "VARIABLE \"A\" stands against VARIABLE \"B\" with nothing between them, where no value can go", ""},
    {"AgainstADigit", Dialect::SQLite, "ID = {A}1", "5",
     "VARIABLE \"A\" stands against \"1\" in the statement's code, where no value can go", ""},
    {"LiteralAgainstAWord", Dialect::MySQL, "Name LIKE'%{A}'", "a",
     "VARIABLE \"A\" stands inside a string literal that follows \"E\" without a blank, where no value can go", ""},
    // A mark right before a literal would join the concatenation it becomes: "$CONCAT(".
    {"DollarBeforeALiteralOnMySQL", Dialect::MySQL, "Name = $'x{A}'", "a",
     "VARIABLE \"A\" stands inside a string literal that follows \"$\" without a blank, where no value can go", ""},
    {"SystemVariableMarkBeforeALiteralOnMySQL", Dialect::MySQL, "Name = @@'{A}'", "a",
     "VARIABLE \"A\" stands inside a string literal that follows \"@\" without a blank, where no value can go", ""},
    {"DotBeforeALiteralOnMySQL", Dialect::MySQL, "Name = Item.'{A}'", "a",
     "VARIABLE \"A\" stands inside a string literal that follows \".\" without a blank, where no value can go", ""},
    {"LiteralLeftOpen", Dialect::SQLite, "Name = '{A}", "a", "the statement leaves a string literal open", ""},
    {"CommentLeftOpen", Dialect::SqlServer, "ID = 1 /* /* */", "a", "the statement leaves a block comment open", ""},
    // Marks of places in texts, names and comments, or that are no places.
    {"MarksThatAreNoPlaces", Dialect::SqlServer, "SELECT @@ROWCOUNT, a::int, ':x', [?], N'?1' -- ? :y\n/* @z */",
     "a", "SELECT @@ROWCOUNT, a::int, ':x', [?], N'?1' -- ? :y\n/* @z */", ""},
    // SQLite's "$" inside a name, SQL Server's "$" pseudo-columns and "#" temporary tables.
    {"DollarInsideANameOnSQLite", Dialect::SQLite, "SELECT a$b, '$c', \"#d\", [$e] FROM t WHERE x = {A}", "a",
     "SELECT a$b, '$c', \"#d\", [$e] FROM t WHERE x = ?", "QString:a"},
    {"DollarAndHashOnSqlServer", Dialect::SqlServer, "SELECT $IDENTITY FROM #T WHERE x = {A}", "a",
     "SELECT $IDENTITY FROM #T WHERE x = ?", "QString:a"},
    {"MarksInMySqlTexts", Dialect::MySQL, "Name = \"?\" OR Name = '@a' OR `?` = 1 # :x\n", "a",
     "Name = \"?\" OR Name = '@a' OR `?` = 1 # :x\n", ""},
};

// Puts the type's name before each value, so a value bound with the wrong type fails even where
// its text is right: 7 bound as a number gives "qlonglong:7", not "QString:7". The order is that
// of binding, which has to match the order of the "?" in the statement.
QString describeValues(const QVariantList& values)
{
    QStringList out;
    for (const QVariant& value : values)
        out.append(QString::fromUtf8(value.metaType().name()) + QLatin1Char(':') + value.toString());
    return out.join(QLatin1Char(';'));
}

// The statement of template "t.xml" on the dialect, whose text holds {A} and {B} for the
// variables A (of value a) and B (of value "b"); raises what the builder raises.
TemplateStatement buildStatement(const Plugins& plugins, Dialect dialect, const char* templateText, const char* a)
{
    const TQuillSyncDAOPluginBase& plugin = plugins.of(dialect);
    // The lambda keeps a reference to the plugin, which is sound because the plugin belongs to the
    // caller's Plugins and the builder ends with this function. The name given last is what the
    // refusals start with, as "t.xml : ".
    TemplateStatementBuilder builder(
        plugin.sqlSyntax(), [&plugin](const QStringList& parts) { return plugin.concatenationSQL(parts); },
        QStringLiteral("t.xml"));
    const QString text = QString::fromUtf8(templateText);
    qsizetype from = 0;
    // Here "from" is the end of the last mark and "at" the start of the next. For "10-{A}", at is
    // 3, so "10-" goes in as text, then the value, and from becomes 6.
    for (qsizetype at = text.indexOf(u'{'); at >= 0; at = text.indexOf(u'{', from)) {
        // Between the marks of "{A}{B}" this text is empty. The builder still has to see the two
        // values as neighbours, since that row expects a refusal in code and two parameters inside
        // a literal.
        builder.appendText(text.mid(from, at - from));
        const bool isA = text.mid(at, 3) == QLatin1String("{A}");
        // Whatever is not "{A}" counts as B, so a row's text can hold no brace for another
        // purpose. The first argument is the wording by which a refusal names the value.
        builder.appendValue(isA ? QStringLiteral("VARIABLE \"A\"") : QStringLiteral("VARIABLE \"B\""),
                            isA ? QString::fromUtf8(a) : QStringLiteral("b"));
        // Both marks are three characters long; a longer one would leave its tail in the text.
        from = at + 3;
    }
    // Adds what follows the last mark, or the whole text if it has none. Literals and comments
    // left open can only be judged after this, once build knows that the text has ended.
    builder.appendText(text.mid(from));
    return builder.build();
}

// Uses EXPECT and names the row in each message, so one run reports all the rows that differ
// instead of stopping at the first.
TEST(TemplateStatementTest, ValuesAreParametersWhereverTheTemplatePutsThem)
{
    const Plugins plugins;
    for (const StatementCase& c : kCases) {
        // The try stands inside the loop so that a refusal ends its own row only. An exception of
        // another type is not caught here and fails the whole test.
        try {
            const TemplateStatement statement = buildStatement(plugins, c.dialect, c.text, c.a);
            EXPECT_EQ(statement.text, QString::fromUtf8(c.statement)) << c.name;
            EXPECT_EQ(describeValues(statement.values), QString::fromUtf8(c.values)) << c.name;
        } catch (const QmxException& e) {
            // The values column plays no part on this path, as a refused template yields no
            // statement to bind them to.
            EXPECT_EQ(e.message(), QStringLiteral("t.xml : ") + QString::fromUtf8(c.statement)) << c.name;
        }
    }
}

// A place the template's own text writes would stand beside the bound values and take one of
// them twice (SQLite's "?1") or none (a "?" whose value went into a comment).
TEST(TemplateStatementTest, APlaceInTheTemplatesOwnTextIsRefused)
{
    const struct {
        Dialect dialect;
        const char* text;  // {A} stands for a value
        const char* place;
    } cases[] = {
        {Dialect::SQLite, "ID = {A} OR ID = ?", "?"},
        {Dialect::SQLite, "Code = {A} OR Description = ?1", "?1"},
        {Dialect::SQLite, "ID = ? /* {A} */", "?"},
        {Dialect::SqlServer, "ID = :Code AND Name = {A}", ":Code"},
        {Dialect::SqlServer, "ID = @Code", "@Code"},
        {Dialect::MySQL, "ID = 1 /*! AND Name = ? */", "?"},
        // SQLite's own kinds of place, and names that run on through "$" and characters past ASCII.
        {Dialect::SQLite, "ID = {A} OR ID = $Code", "$Code"},
        {Dialect::SQLite, "ID = #Code AND Name = {A}", "#Code"},
        {Dialect::SQLite, "ID = @$ AND Name = {A}", "@$"},
        {Dialect::SQLite, "ID = $$x", "$$x"},
        {Dialect::SQLite, "ID = :\xe2\x82\xac AND Name = {A}", ":\xe2\x82\xac"},
        {Dialect::SQLite, "ID = @\xc2\xb7" "a", "@\xc2\xb7" "a"},
    };
    const Plugins plugins;
    for (const auto& c : cases) {
        try {
            buildStatement(plugins, c.dialect, c.text, "a");
            // Reached only if the builder accepted the text, which is the failure this test looks
            // for.
            ADD_FAILURE() << c.text;
        } catch (const QmxException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("t.xml : the statement's own text holds \"%1\", which the database "
                                                  "would read as a place for a value; a template's values come only "
                                                  "from its elements")
                                       .arg(QString::fromUtf8(c.place)))
                << c.text;
        }
    }
}

}  // namespace
}  // namespace qmx
