/*
 * Covers reading and masking of database connection strings, which are lists of key=value items
 * separated by semicolons. Parsing must respect quotes and braces, because a value may hold a
 * complete connection string of its own. Lookup is checked for whole keys in any case, and masking
 * for hiding passwords at both levels while the rest of the text stays as written.
 */
#include "platform/db/connection_string.h"

#include "platform/qt_printers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qmx::db {
namespace {

TEST(DbConnectionString, QuotedValuesKeepTheirSeparatorsAndLoseTheirQuotes)
{
    // Covers the three ways to enclose a value: double quotes, single quotes and braces. A doubled
    // closing character stands for one literal character, so a""b gives a"b and {x;y}}z} gives
    // x;y}z, and the semicolons inside do not split the item.
    const ConnectionString items = ConnectionString::parse(QStringLiteral(
        R"(Provider=MSDASQL.1; Extended Properties="DRIVER={MySQL ODBC 8.0};PWD=a""b" ;)"
        R"(Name='it''s;here';Braced={x;y}}z};  Spaced =  plain value  ;Empty=)"));

    ASSERT_TRUE(items.isComplete());
    EXPECT_EQ(items.value(QStringLiteral("Extended Properties")), QStringLiteral(R"(DRIVER={MySQL ODBC 8.0};PWD=a"b)"));
    EXPECT_EQ(items.value(QStringLiteral("name")), QStringLiteral("it's;here"));
    EXPECT_EQ(items.value(QStringLiteral("BRACED")), QStringLiteral("x;y}z"));
    EXPECT_EQ(items.value(QStringLiteral("Spaced")), QStringLiteral("plain value"));
    // contains() tells an item with an empty value from a missing one. The comparison below could
    // not, since QString treats null and empty strings as equal.
    EXPECT_TRUE(items.contains(QStringLiteral("empty")));
    EXPECT_EQ(items.value(QStringLiteral("Empty")), QString());
}

TEST(DbConnectionString, AQuoteWithoutItsEndMakesTheStringIncomplete)
{
    const ConnectionString items = ConnectionString::parse(QStringLiteral(R"(Provider=X;Extended Properties="DSN=a;PWD=b)"));
    EXPECT_FALSE(items.isComplete());
    // The unclosed value runs to the end of the text and is still returned, so callers have to ask
    // isComplete() to notice the problem.
    EXPECT_EQ(items.value(QStringLiteral("Extended Properties")), QStringLiteral("DSN=a;PWD=b"));
}

struct ValueCase {
    const char* text;
    const char* key;
    const char* expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case readably
// when it fails.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.key << " in " << c.text;
}

class DbConnectionStringValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DbConnectionStringValue, FindsTheWholeKeyInAnyCase)
{
    const ValueCase& c = GetParam();
    EXPECT_EQ(connectionStringValue(QString::fromUtf8(c.text), QString::fromUtf8(c.key)), QString::fromUtf8(c.expected));
}

// The OLDPWD and XPassword cases fail if a key is searched for as a plain substring. A missing key
// gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbConnectionStringValue,
    ::testing::Values(ValueCase{"Provider=SQLOLEDB.1;Initial Catalog=Store DB;Data Source=POS", "initial catalog", "Store DB"},
                      ValueCase{"Data Source=POS;Initial Catalog=Shop", "Initial Catalog", "Shop"},  // last item, no ';'
                      ValueCase{"OLDPWD=old;PWD=new", "PWD", "new"},
                      ValueCase{"OLDPWD=old", "PWD", ""},
                      ValueCase{"XPassword=a;Password=b", "password", "b"},
                      ValueCase{"User ID=a;User ID=b", "User ID", "b"},  // the last one counts
                      ValueCase{"Data Source=POS", "Provider", ""}));

struct MaskCase {
    const char* text;
    const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.text;
}

class DbMaskConnectionString : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DbMaskConnectionString, HidesEveryPasswordValue)
{
    EXPECT_EQ(maskConnectionString(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().masked));
}

// The mask is ten asterisks whatever the length of the value, so it does not reveal how long the
// password is. Enclosing quotes or braces of the password go with it, but spaces around the value
// stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbMaskConnectionString,
    ::testing::Values(
        MaskCase{"Provider=SQLOLEDB.1;Password=secret;User ID=sa;Data Source=POS",
                 "Provider=SQLOLEDB.1;Password=**********;User ID=sa;Data Source=POS"},
        MaskCase{"Data Source=POS;password=secret", "Data Source=POS;password=**********"},
        MaskCase{"PWD=one;UID=u;Pwd=two;PASSWORD = three ;x=1", "PWD=**********;UID=u;Pwd=**********;PASSWORD = ********** ;x=1"},
        MaskCase{R"(Password="se;cr""et";User ID=sa)", "Password=**********;User ID=sa"},
        MaskCase{"PWD={se;cr}}et};UID=u", "PWD=**********;UID=u"},
        MaskCase{R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};UID=u;PWD=p""w;x")",
                 R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};UID=u;PWD=**********;x")"},
        MaskCase{R"(Password=a;Extended Properties="DSN=x;PWD=b")", R"(Password=**********;Extended Properties="DSN=x;PWD=**********")"},
        MaskCase{R"(Extended Properties="DSN=x;PWD=never ends)", R"(Extended Properties="DSN=x;PWD=**********")"},
        MaskCase{"Password='unterminated;User ID=sa", "Password=**********"},
        MaskCase{"Jet OLEDB:Database Password=secret;OLDPWD=kept", "Jet OLEDB:Database Password=**********;OLDPWD=kept"},
        MaskCase{"Provider=SQLite;Data Source=/data/mirror.db", "Provider=SQLite;Data Source=/data/mirror.db"},
        MaskCase{"", ""}));

}  // namespace
}  // namespace qmx::db
