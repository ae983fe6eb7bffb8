// The customer-password migration on a real SQLite POS database: plain passwords become bcrypt
// hashes that the system's crypt library verifies, hashes stay as they are, and a batch that
// fails leaves no customer with one column changed and not the other.
#include "pos_world.h"

#include "config/account_data.h"
#include "config/table_document.h"
#include "foundation/bcrypt_hash.h"
#include "support/recording_prompts.h"
#include "sync/customer_password_hashing.h"
#include "sync/table_sample_sql.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

QString customerTable(const QString& passwordMapping)
{
    return QStringLiteral(
               "<TABLE NAME=\"Customer\" TYPE=\"TABLE\"><DEFINITION><PRIMARYTABLE>Customer</PRIMARYTABLE>"
               "<PRIMARYKEY>customer_id</PRIMARYKEY></DEFINITION><MAPPINGS>"
               "<MAPPING TARGET=\"customer_id\">Customer.ID</MAPPING>"
               "<MAPPING TARGET=\"customer_password\">%1</MAPPING></MAPPINGS></TABLE>")
        .arg(passwordMapping);
}

// crypt_r reads the cost and salt from the stored hash itself, so hashing the password with it as
// the setting gives the same string back when the password is right.
bool verifies(const QString& password, const QString& hash)
{
    // crypt_r needs this buffer zeroed before its first use, and its result points into it, so the
    // comparison must happen while data is alive.
    crypt_data data{};
    const char* result = crypt_r(password.toUtf8().constData(), hash.toUtf8().constData(), &data);
    return result && QString::fromLatin1(result) == hash;
}

QString plainPassword(int id)
{
    // The id makes a hash written to the wrong customer fail, and the accented letter does the
    // same for a password hashed in an encoding other than UTF-8.
    return QStringLiteral("pw-%1-\u00e9").arg(id);
}

class CustomerPasswordHashingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CustomText5 is declared with 20 characters, too few for a bcrypt hash of 60, so the
        // whole hash goes to EncryptedPassword. SQLite does not enforce the length; the migration
        // itself has to cut the text.
        pos.exec(QStringLiteral("CREATE TABLE Customer (ID INTEGER PRIMARY KEY, CustomText5 varchar(20), "
                                "EncryptedPassword varchar(100))"));
        // pos built its world before this table existed, so the dao has to read the table list
        // again.
        pos.world->dao.reloadTables();
        pos.world->loadTables(customerTable(QStringLiteral("Customer.CustomText5")));
    }

    // 1,000 customers: every eighth has a plain password, one in 40 none, the others a hash.
    void fillCustomers()
    {
        // Without an enclosing transaction SQLite would commit the inserts one by one.
        pos.session.beginTransaction();
        for (int id = 1; id <= 1000; ++id) {
            db::Parameters values;
            values.set(QStringLiteral("ID"), id);
            // The first two cases cannot overlap, as id % 40 == 1 makes the id odd. They give 125
            // plain passwords and 25 customers without one (1, 41, up to 961), which leaves 850
            // hashes. The kept text has at most 14 characters, yet must count as a hash.
            values.set(QStringLiteral("P"), id % 8 == 0    ? plainPassword(id)
                                            : id % 40 == 1 ? QString()
                                                           : QStringLiteral("$2a$11$kept%1").arg(id));
            pos.session.execute(QStringLiteral("INSERT INTO Customer (ID, CustomText5) VALUES (:ID, :P)"), values);
        }
        pos.session.commitTransaction();
    }

    // Builds a new migration object for each run, so what carries over between runs is the
    // database, the loaded tables and the fixture's members.
    void run(int batchSize = 100)
    {
        TableSampleSql sampleSql(pos.world->dao, pos.world->cache);
        // Without the explicit return type the first lambda would return a copy, and a reference
        // to it would dangle.
        CustomerPasswordHashing hashing(
            {pos.world->dao, pos.session, pos.world->tables, sampleSql, [this]() -> const TQuillWebStoreConfig& { return account; },
             prompts, [this](const QString& line) { debugLines.append(line); },
             [this](int position, int count, const QString&) { lastProgress = {position, count}; },
             [this](const QString& table) { synced.append(table); }},
            batchSize);
        hashing.mnuEncryptPasswordsClick();
    }

    struct Customer {
        QString plain;
        QString hash;
    };
    Customer customer(int id)
    {
        const SqlRows rows = pos.session.open(
            QStringLiteral("SELECT CustomText5, EncryptedPassword FROM Customer WHERE ID = %1").arg(id), {});
        return {rows.field(0, QStringLiteral("CustomText5")).asString(),
                rows.field(0, QStringLiteral("EncryptedPassword")).asString()};
    }
    // Hashed whole: the plain column holds the hash cut to its 20 characters.
    ::testing::AssertionResult hashed(int id)
    {
        const Customer c = customer(id);
        if (c.hash.size() == 60 && c.plain == c.hash.left(20) && verifies(plainPassword(id), c.hash))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << id << ": " << c.plain.toStdString() << " / " << c.hash.toStdString();
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& shown : prompts.shown)
            texts.append(shown.caption + QStringLiteral(": ") + shown.text);
        return texts;
    }

    test::PosWorld pos;
    TQuillWebStoreConfig account;
    test::RecordingPrompts prompts;
    QStringList debugLines;
    QStringList synced;
    std::pair<int, int> lastProgress;
};

TEST_F(CustomerPasswordHashingTest, PlainPasswordsOfAThousandCustomersAreHashedAndHashesKept)
{
    fillCustomers();
    prompts.replies = {PromptAnswer::Yes, PromptAnswer::Yes};
    run();

    // Walks the ids with the same conditions as fillCustomers. ASSERT stops at the first wrong
    // customer instead of listing hundreds.
    for (int id = 1; id <= 1000; ++id) {
        if (id % 8 == 0)
            ASSERT_TRUE(hashed(id));
        else if (id % 40 == 1)
            ASSERT_EQ(customer(id).plain, QString()) << id;
        else
            ASSERT_EQ(customer(id).plain, QStringLiteral("$2a$11$kept%1").arg(id)) << id;
    }
    ASSERT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("IRREVERISBLE MIGRATION WARNING!"));
    EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("found in CustomText5.")));
    // The 25 customers without a password count as processed but appear in neither figure: 850 +
    // 125 + 25 = 1000.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Encryption Complete!: Hashing completed. 1000 records in total "
                                                     "processed. 850 with existing hash, 125 encrypted. To finish, "
                                                     "your customer table will now be synchronized.")});
    EXPECT_EQ(lastProgress, std::make_pair(1000, 1000));
    EXPECT_TRUE(debugLines.contains(QStringLiteral("nPlaintextFieldLength = 20")));
    // The mapping now sends the whole hash, in SQLite's own dialect.
    EXPECT_EQ(getFieldMapping(pos.world->savedTables().documentElement().firstChildElement(QStringLiteral("TABLE")),
                              QStringLiteral("customer_password"))
                  .text(),
              buildPasswordFieldMappingFromName(pos.world->dao, QStringLiteral("CustomText5"), true));
    EXPECT_EQ(synced, QStringList{QStringLiteral("customer")});

    // A second run finds only hashes.
    prompts.shown.clear();
    prompts.replies = {PromptAnswer::Yes};
    const Customer before = customer(8);
    run();
    // bcrypt draws a fresh salt for each hash, so hashing customer 8 again would change this
    // string.
    EXPECT_EQ(customer(8).hash, before.hash);
    EXPECT_TRUE(messages().at(0).contains(QStringLiteral("975 with existing hash, 0 encrypted")));
}

TEST_F(CustomerPasswordHashingTest, ABatchThatFailsLeavesEveryPasswordPlainOrHashed)
{
    for (int id = 1; id <= 40; ++id)
        pos.exec(QStringLiteral("INSERT INTO Customer (ID, CustomText5) VALUES (%1, '%2')").arg(id).arg(plainPassword(id)));
    // RAISE(ABORT) undoes the failing statement but leaves the transaction and its earlier changes
    // in place, so the migration must roll back itself to restore the other customers of the
    // batch.
    pos.exec(QStringLiteral("CREATE TRIGGER locked BEFORE UPDATE ON Customer WHEN NEW.ID = 25 "
                            "BEGIN SELECT RAISE(ABORT, 'customer 25 is locked'); END"));
    prompts.replies = {PromptAnswer::Yes};
    // Batches of 10 put customer 25 in the third, 21 to 30, after two batches have been committed.
    run(10);

    for (int id = 1; id <= 20; ++id)
        EXPECT_TRUE(hashed(id));
    // The third batch went back whole; nothing after it was written.
    for (int id = 21; id <= 40; ++id) {
        EXPECT_EQ(customer(id).plain, plainPassword(id)) << id;
        EXPECT_EQ(customer(id).hash, QString()) << id;
    }
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 2);
    // Two batches of 10 make the 20; the one rolled back is not counted. The summary still
    // appears, ahead of the error.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("0 with existing hash, 20 encrypted"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("Sorry, password encryption is not available on this platform. "
                                                 "Error was: ")));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("customer 25 is locked"))) << shown[1].toStdString();
    EXPECT_TRUE(synced.isEmpty());
}

TEST_F(CustomerPasswordHashingTest, ACustomerTableWithoutThePasswordColumnIsNamed)
{
    // This mapping replaces the one from SetUp and names a column that Customer lacks. The check
    // comes before the warning question, so nobody is asked to confirm a run that cannot start.
    pos.world->loadTables(customerTable(QStringLiteral("Customer.CustomText2")));
    run();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Encrypt Passwords: Sorry, password encryption is not available "
                                                     "on this platform. Error was: The customer table Customer has no "
                                                     "column CustomText2")});
    EXPECT_TRUE(prompts.questions.isEmpty());
}

TEST_F(CustomerPasswordHashingTest, NothingHappensWithoutHashingOrCustomersOrConfirmation)
{
    // Three runs leave two messages: the flag stops the first, and the last finds no customer
    // table. The middle one has no reply queued, which counts as a refusal and ends without a
    // message.
    pos.exec(QStringLiteral("INSERT INTO Customer (ID, CustomText5) VALUES (1, 'secret')"));
    account.HashedPasswords = false;
    run();
    account.HashedPasswords = true;
    run();  // not confirmed
    pos.world->loadTables(QString());
    run();
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Encrypt Passwords: Password hashing is not enabled. Contact "
                                                      "Quillmart for assistance"),
                                       QStringLiteral("Encrypt Passwords: Password hashing is not possible since no "
                                                      "customer data is configured. Contact Quillmart for assistance")}));
    EXPECT_EQ(customer(1).plain, QStringLiteral("secret"));
    EXPECT_TRUE(synced.isEmpty());
}

struct DetectCase {
    const char* mapping;
    const char* column;
};

class PasswordFieldDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(PasswordFieldDetection, TakesTheFirstCandidateNamed)
{
    EXPECT_EQ(detectPasswordFieldName(QString::fromUtf8(GetParam().mapping)), QString::fromUtf8(GetParam().column));
}

// The search ignores case but returns the column in its own spelling, and a mapping that names no
// candidate, or is empty, falls back to CustomText5.
INSTANTIATE_TEST_SUITE_P(Mappings, PasswordFieldDetection,
                         ::testing::Values(DetectCase{"ISNULL(Customer.CustomText3, '')", "CustomText3"},
                                           DetectCase{"Customer.Notes", "CustomText5"},
                                           DetectCase{"  PASSWORD + customtext1 ", "CustomText1"},
                                           DetectCase{"", "CustomText5"}));

// Here the result is the bare column name, and no Customer table is created, so this path does not
// depend on one.
TEST(PasswordMapping, IsThePlainColumnWithoutHashing)
{
    test::PosWorld pos;
    EXPECT_EQ(buildPasswordFieldMappingFromName(pos.world->dao, QStringLiteral("CustomText5"), false),
              QStringLiteral("CustomText5"));
}

}  // namespace
}  // namespace qmx
