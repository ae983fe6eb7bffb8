#include "dao/sql_text.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

struct FormatCase {
    const char* pattern;
    QVariantList args;
    const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.pattern;
}

class FormatSqlTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatSqlTest, FillsEachPlaceholderOnceFromLeftToRight)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatSql(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatSqlTest,
    ::testing::Values(
        FormatCase{"DROP TABLE %s", {QStringLiteral("[t]")}, "DROP TABLE [t]"},
        FormatCase{"UPDATE t SET %s WHERE ItemID=%d", {QStringLiteral("a=1"), 42}, "UPDATE t SET a=1 WHERE ItemID=42"},
        FormatCase{"%d", {qint64(9007199254740993)}, "9007199254740993"},
        // Text put in is not read again.
        FormatCase{"Executing %s", {QStringLiteral("LIKE '%s%d%%'")}, "Executing LIKE '%s%d%%'"},
        FormatCase{"%s%s", {QStringLiteral("%s"), QStringLiteral("x")}, "%sx"},
        // "%%" is one percent sign; any other percent stays.
        FormatCase{"LIKE 'a%' AND b = '%s' AND c LIKE '50%%'", {QStringLiteral("v")},
                   "LIKE 'a%' AND b = 'v' AND c LIKE '50%'"},
        FormatCase{"trailing %", {}, "trailing %"}));

TEST(FormatSql, ArgumentsThatDoNotFitThePatternRaiseWithoutShowingThem)
{
    const struct {
        const char* pattern;
        QVariantList args;
    } cases[] = {
        {"%s %s", {QStringLiteral("secret1")}},
        {"%s", {QStringLiteral("secret1"), QStringLiteral("secret2")}},
        {"ID=%d", {QStringLiteral("secret1")}},
        {"%s", {QVariant::fromValue(QStringList{QStringLiteral("secret1")})}},
    };
    for (const auto& c : cases) {
        try {
            formatSql(QString::fromUtf8(c.pattern), c.args);
            ADD_FAILURE() << c.pattern << " did not raise";
        } catch (const QmxException& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.pattern))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << e.message().toStdString();
        }
    }
}

TEST(SqlQuoting, DoublesTheClosingCharacterInside)
{
    EXPECT_EQ(quoteBracketed(QStringLiteral("Order Entry")), QStringLiteral("[Order Entry]"));
    EXPECT_EQ(quoteBracketed(QStringLiteral("a]b[c")), QStringLiteral("[a]]b[c]"));
    EXPECT_EQ(quoteDoubleQuoted(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(quoteBacktick(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
    EXPECT_EQ(quoteStringLiteral(QStringLiteral("O'Brien's")), QStringLiteral("'O''Brien''s'"));
    EXPECT_EQ(quoteStringLiteral(QString()), QStringLiteral("''"));
}

TEST(MaskSecrets, MasksEveryPasswordForm)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Provider=SQLOLEDB;Password=s3cret;User ID=sa", "Provider=SQLOLEDB;Password=**********;User ID=sa"},
        {"DSN=pos;PWD=s3cret", "DSN=pos;PWD=**********"},
        {"UPDATE Customer SET EncryptedPassword='s3cret' WHERE ID=1",
         "UPDATE Customer SET EncryptedPassword='**********' WHERE ID=1"},
        {"UPDATE Customer SET [password] = N'it''s s3cret', Name='Ann'",
         "UPDATE Customer SET [password] = N'**********', Name='Ann'"},
        {"exec sp_addlinkedsrvlogin @rmtsrvname = 'RPROODS', @useself = 'False', @rmtuser = 'u', @rmtpassword = 's3cret' ",
         "exec sp_addlinkedsrvlogin @rmtsrvname = 'RPROODS', @useself = 'False', @rmtuser = 'u', @rmtpassword = '**********' "},
        {"WHERE WSCPassword='s3cret", "WHERE WSCPassword='**********'"},
        {"SELECT Name FROM Customer WHERE ID=1", "SELECT Name FROM Customer WHERE ID=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(MaskSecrets, MaskedTextStaysAsItIs)
{
    const QString once = maskSecrets(QStringLiteral("Password=a;x EncryptedPassword='b'"));
    EXPECT_EQ(maskSecrets(once), once);
}

}  // namespace
}  // namespace qmx
