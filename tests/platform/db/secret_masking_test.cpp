#include "platform/db/secret_masking.h"

#include "platform/qt_printers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qmx::db {
namespace {

struct SecretCase {
    const char* text;
    const char* statement;  // the statement a driver message reports on, or empty
    const char* masked;
};

void PrintTo(const SecretCase& c, std::ostream* os)
{
    *os << c.text;
}

class DbMaskSecrets : public ::testing::TestWithParam<SecretCase> {};

TEST_P(DbMaskSecrets, HidesEveryPasswordValue)
{
    const QString masked = maskSecrets(QString::fromUtf8(GetParam().text), QString::fromUtf8(GetParam().statement));
    EXPECT_EQ(masked, QString::fromUtf8(GetParam().masked));
    EXPECT_EQ(maskSecrets(masked), masked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbMaskSecrets,
    ::testing::Values(
        SecretCase{"INSERT INTO Customer (Name, Password, City) VALUES ('Ann', 'Hunter2', 'Leeds')", "",
                   "INSERT INTO Customer (Name, Password, City) VALUES ('Ann', '**********', 'Leeds')"},
        SecretCase{"insert into t(Password,Name) values('a','x'),('b','y')", "",
                   "insert into t(Password,Name) values('**********','x'),('**********','y')"},
        SecretCase{"INSERT INTO [dbo].[Customer] ([Name], [Password]) VALUES (N'Ann', N'it''s, ok')", "",
                   "INSERT INTO [dbo].[Customer] ([Name], [Password]) VALUES (N'Ann', N'**********')"},
        SecretCase{R"(INSERT IGNORE INTO `shop`.`customer` (`name`, `password`) VALUES ('Ann', 'it\'s, ok'))", "",
                   "INSERT IGNORE INTO `shop`.`customer` (`name`, `password`) VALUES ('Ann', '**********')"},
        SecretCase{R"(INSERT INTO "Customer" ("Name", "EncryptedPassword") VALUES ('Ann', "x"))", "",
                   R"(INSERT INTO "Customer" ("Name", "EncryptedPassword") VALUES ('Ann', "**********"))"},
        // Every literal inside the password's value, none of the others.
        SecretCase{"INSERT INTO t (Name, Pwd) VALUES (CONCAT('a', 'b'), MD5(CONCAT('Hun', 'ter2')))", "",
                   "INSERT INTO t (Name, Pwd) VALUES (CONCAT('a', 'b'), MD5(CONCAT('**********', '**********')))"},
        // An excerpt cut off inside the row.
        SecretCase{"INSERT INTO t (Name, Password) VALUES ('Ann', 'Hunt", "",
                   "INSERT INTO t (Name, Password) VALUES ('Ann', '**********'"},
        SecretCase{"INSERT INTO t (Name, City) VALUES ('Ann', 'Leeds')", "",
                   "INSERT INTO t (Name, City) VALUES ('Ann', 'Leeds')"},
        SecretCase{"UPDATE t SET `password`='x', Name='Ann' WHERE ID=1", "",
                   "UPDATE t SET `password`='**********', Name='Ann' WHERE ID=1"},
        SecretCase{R"(UPDATE t SET "Password" = 'a''b', Name='Ann')", "",
                   R"(UPDATE t SET "Password" = '**********', Name='Ann')"},
        SecretCase{R"(UPDATE t SET [WSCPassword]='a\'b', Name='Ann')", "",
                   "UPDATE t SET [WSCPassword]='**********', Name='Ann'"},
        // MySQL quotes the statement from the fault on, past the column list.
        SecretCase{"You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server "
                   "version for the right syntax to use near ''Hunter2' oops)' at line 1",
                   "INSERT INTO Customer (Name, Password) VALUES ('Ann', 'Hunter2' oops)",
                   "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server "
                   "version for the right syntax to use near ''**********' oops)' at line 1"},
        SecretCase{"near ''Hunter2' oops)' at line 1 (statement: INSERT INTO Customer (Name, Password) VALUES ('Ann', "
                   "'Hunter2' oops))",
                   "",
                   "near ''**********' oops)' at line 1 (statement: INSERT INTO Customer (Name, Password) VALUES "
                   "('Ann', '**********' oops))"},
        // A failed statement whose values do not match its columns.
        SecretCase{"near ', 'Hunter2')' at line 1", "INSERT INTO Customer (Name, Password) VALUES ('Ann',, 'Hunter2')",
                   "near ', '**********')' at line 1"},
        SecretCase{"INSERT INTO Customer (Name, Password) VALUES ('Ann',, 'Hunter2')", "",
                   "INSERT INTO Customer (Name, Password) VALUES ('**********',, '**********')"},
        SecretCase{"Incorrect integer value: 'Hunter2' for column `shop`.`t`.`Pin` at row 1",
                   "INSERT INTO t (Pin, Password) VALUES ('Hunter2', 'Hunter2')",
                   "Incorrect integer value: '**********' for column `shop`.`t`.`Pin` at row 1"},
        SecretCase{"near 'Pwd='Hunter2' WHERE ID=1' at line 1", "", "near 'Pwd='**********' WHERE ID=1' at line 1"},
        SecretCase{"Provider=SQLOLEDB;Password=s3cret;User ID=sa", "", "Provider=SQLOLEDB;Password=**********;User ID=sa"},
        SecretCase{"", "", ""}));

}  // namespace
}  // namespace qmx::db
