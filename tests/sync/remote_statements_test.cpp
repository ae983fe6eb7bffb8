#include "pos_world.h"

#include "foundation/bcrypt_hash.h"
#include "platform/qt_printers.h"
#include "sync/remote_statements.h"
#include "sync/statement_block.h"

#include <QMap>
#include <crypt.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::PosWorld;

// --- column text -------------------------------------------------------------------------------

struct ColumnCase {
    const char* name;
    const char* declaredType;
    const char* stored;  // an SQL literal
    const char* text;
};

void PrintTo(const ColumnCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldToStringTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(FieldToStringTest, GivesTheStatementTextOfTheColumnKind)
{
    const ColumnCase& c = GetParam();
    PosWorld pos;
    pos.exec(QStringLiteral("CREATE TABLE v (c %1)").arg(QLatin1String(c.declaredType)));
    pos.exec(QStringLiteral("INSERT INTO v VALUES (%1)").arg(QString::fromUtf8(c.stored)));
    const auto dataset = pos.query(QStringLiteral("SELECT c AS value FROM v"));

    EXPECT_EQ(FieldToString(dataset->field(0)), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldToStringTest,
    ::testing::Values(ColumnCase{"Integer", "integer", "42", "42"}, ColumnCase{"NullInteger", "integer", "NULL", "0"},
                      ColumnCase{"SmallInteger", "smallint", "-7", "-7"},
                      ColumnCase{"LargeIntegerKeepsAllDigits", "bigint", "9007199254740993", "9007199254740993"},
                      ColumnCase{"NullLargeInteger", "bigint", "NULL", "0"},
                      ColumnCase{"BooleanTrue", "bit", "1", "1"}, ColumnCase{"NullBoolean", "bit", "NULL", "0"},
                      ColumnCase{"FloatWithPoint", "float", "2.5", "2.5"},
                      ColumnCase{"FloatFifteenDigits", "float", "0.1", "0.1"},
                      ColumnCase{"NullFloat", "float", "NULL", "0"},
                      ColumnCase{"CurrencyWithoutThousands", "money", "1234567.125", "1234567.125"},
                      ColumnCase{"Decimal", "decimal(10,3)", "12.345", "12.345"},
                      ColumnCase{"DateTimeWithoutTime", "datetime", "'2024-03-01 17:05:09'", "20240301"},
                      ColumnCase{"Date", "date", "'1999-12-31'", "19991231"},
                      ColumnCase{"NullDateIsTheZeroDate", "datetime", "NULL", "18991230"},
                      ColumnCase{"TimeCarriesTheZeroDate", "time", "'10:11:12'", "18991230"},
                      ColumnCase{"TextAsItIs", "varchar(50)", "' O''Neil '", " O'Neil "},
                      ColumnCase{"NullText", "varchar(50)", "NULL", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- field values ------------------------------------------------------------------------------

const QString kSixtyCharacterHash = QStringLiteral("$2b$05$Hd0ODZccORb42rHh2NaJ2O.1f571AGZPHBpM1rNamCWkg8yUOTrX2");

// A builder over a one-record product dataset, with department 3 "Shoes" and category 7
// "Boots" in the lookups.
class FieldValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pos.exec(QStringLiteral("CREATE TABLE p (dept integer, cat integer)"));
        pos.exec(QStringLiteral("INSERT INTO p VALUES (3, 7)"));
    }
    RemoteStatementBuilder builder(bool hashedPasswords, ItemLookups lookups = {})
    {
        return RemoteStatementBuilder(std::move(lookups), hashedPasswords,
                                      [this](const QString& line) { debugStatus.append(line); });
    }
    ItemLookups lookups()
    {
        return {.departmentName = [](qint64 id) { return id == 3 ? std::optional<QString>(QStringLiteral("Shoes")) : std::nullopt; },
                .categoryName = [](qint64 id) { return id == 7 ? std::optional<QString>(QStringLiteral("Boots")) : std::nullopt; }};
    }

    PosWorld pos;
    QStringList debugStatus;
};

struct ValueCase {
    const char* name;
    bool hashedPasswords;
    QString remoteTable;
    QString field;
    QString value;
    QString sent;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldValueCases : public FieldValueTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FieldValueCases, IsSentAsTheQuotedValueTheRulesMakeOfIt)
{
    const ValueCase& c = GetParam();
    const auto dataset = pos.query(QStringLiteral("SELECT dept AS product_departmentid FROM p"));
    EXPECT_EQ(builder(c.hashedPasswords).ParseFieldData(*dataset, c.remoteTable, c.value, c.field), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FieldValueCases,
    ::testing::Values(
        ValueCase{"QuotesAndBackslashesEscaped", false, "item", "item_name", "O'Neil\\x", "'O''Neil\\\\x'"},
        ValueCase{"TrimmedAndControlCharactersDropped", false, "item", "item_name", "  a\x01\tb\r\nc  ",
                  "'a\tb\r\nc'"},
        ValueCase{"WideSpacesAtBothEndsKept", false, "item", "item_name",
                  QStringLiteral("\u00A0\u2003T\u00E9e\u3000\u00A0"), QStringLiteral("'\u00A0\u2003T\u00E9e\u3000\u00A0'")},
        ValueCase{"TabsAndControlsGoWideSpacesStay", false, "item", "item_name",
                  QStringLiteral("\t\x01\u3000Tee\u2003\x1f\r\n"), QStringLiteral("'\u3000Tee\u2003'")},
        ValueCase{"EmptyValue", false, "item", "item_name", "", "''"},
        ValueCase{"ProductImageWindowsPath", false, "product", "product_image", "C:\\Shop\\Pics\\boot 1.jpg",
                  "'boot 1.jpg'"},
        ValueCase{"ProductImageNameAfterDrive", false, "productimage", "productimage_name", "D:photo.png",
                  "'photo.png'"},
        ValueCase{"ImageViewFileNameOfShare", false, "productimageview", "productimageview_filename",
                  "\\\\server\\share\\a.jpg", "'a.jpg'"},
        ValueCase{"FileNameKeepsItsBlanks", false, "product", "product_image", "C:\\x\\ y.jpg ", "' y.jpg '"},
        ValueCase{"FileNameRuleComparesTableWithCase", false, "Product", "product_image", "C:\\x\\y.jpg",
                  "'C:\\\\x\\\\y.jpg'"},
        ValueCase{"PasswordUnhashedWhenTheAccountSendsPlainText", false, "customer", "customer_password", "s3cret",
                  "'s3cret'"},
        ValueCase{"EmptyPasswordKeepsTheStoredOne", true, "customer", "customer_password", "   ",
                  "customer_password"},
        ValueCase{"SixtyCharacterHashSentUnchanged", true, "customer", "customer_password", kSixtyCharacterHash,
                  "'" + kSixtyCharacterHash + "'"},
        ValueCase{"ShortHashLikeTextKeepsTheStoredOne", true, "customer", "customer_password",
                  "$2a$10$abcdefghijklm", "customer_password"},
        ValueCase{"PasswordOfAnotherTableNotHashed", true, "customers", "customer_password", "s3cret", "'s3cret'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldValueTest, APlainPasswordIsSentAsItsBcryptHashWhenTheAccountAsks)
{
    const auto dataset = pos.query(QStringLiteral("SELECT dept FROM p"));
    const QString sent = builder(true).ParseFieldData(*dataset, QStringLiteral("customer"),
                                                      QStringLiteral(" pa'ss "), QStringLiteral("customer_password"));
    ASSERT_EQ(sent.size(), 62) << sent.toStdString();
    const QString hash = sent.mid(1, 60);
    EXPECT_TRUE(looksLikeBcryptHash(hash));
    crypt_data data{};
    EXPECT_STREQ(crypt_rn("pa'ss", hash.toLatin1().constData(), &data, sizeof data), hash.toLatin1().constData());
}

struct KeywordCase {
    const char* name;
    const char* select;  // the record's columns
    bool lookupsOpen;
    const char* sent;
};

void PrintTo(const KeywordCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeywordCases : public FieldValueTest, public ::testing::WithParamInterface<KeywordCase> {};

TEST_P(KeywordCases, GainTheDepartmentAndCategoryNamesTheLookupsHold)
{
    const KeywordCase& c = GetParam();
    const auto dataset = pos.query(QStringLiteral("SELECT %1 FROM p").arg(QLatin1String(c.select)));
    EXPECT_EQ(builder(false, c.lookupsOpen ? lookups() : ItemLookups{})
                  .ParseFieldData(*dataset, QStringLiteral("product"), QStringLiteral(" red "),
                                  QStringLiteral("product_keywords")),
              QString::fromUtf8(c.sent));
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, KeywordCases,
    ::testing::Values(
        KeywordCase{"BothFound", "dept AS product_departmentid, cat AS category_link", true, "'red,Shoes,Boots'"},
        KeywordCase{"DepartmentZero", "0 AS product_departmentid, cat AS category_link", true, "'red,Boots'"},
        KeywordCase{"DepartmentNotInLookup", "99 AS product_departmentid, cat AS category_link", true,
                    "'red,Boots'"},
        KeywordCase{"CategoryNegative", "dept AS product_departmentid, -7 AS category_link", true, "'red,Shoes'"},
        KeywordCase{"NoSuchColumns", "dept AS department", true, "'red'"},
        KeywordCase{"LookupsNotOpen", "dept AS product_departmentid, cat AS category_link", false, "'red'"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- statements --------------------------------------------------------------------------------

// The product rows of a table pass: the mapped columns, then the cached checksum.
class StatementsTest : public FieldValueTest {
protected:
    void SetUp() override
    {
        pos.exec(QStringLiteral("CREATE TABLE Product (ID integer, Name varchar(50), Image varchar(200), "
                                "Price float, Added datetime, Data blob)"));
        pos.exec(QStringLiteral("INSERT INTO Product VALUES (7, 'O''Neil\\x', 'C:\\Pics\\shoe.jpg', 2.5, "
                                "'2024-03-01 17:05:09', 'bytes')"));
    }
    struct Built {
        bool ok = false;
        QString remote;
        CacheChange cache;
        QString guard;
    };
    Built build(TSyncRecordUpdateType type, const QString& select, TsyncCallbackType kind, int skip = 2,
                const QString& pictureStates = {}, NewRecordGuard guard = NewRecordGuard::None)
    {
        const auto dataset = pos.query(QStringLiteral("SELECT %1 FROM Product").arg(select));
        Built built;
        built.ok = builder(false).BuildQueries(type, *dataset, pictureStates, kind, skip, QStringLiteral("SUM'1"),
                                               QStringLiteral("product_id"), guard, QStringLiteral("product"),
                                               built.cache, built.remote, built.guard);
        return built;
    }
    const QString kColumns = QStringLiteral(
        "ID AS product_id, Name AS product_name, Image AS product_image, Price AS product_price, "
        "Added AS product_added, NULL AS Checksum");
};

CacheChange change(CacheChange::Kind kind, const QString& checksum = {}, const QString& states = {})
{
    return {kind, checksum, states};
}

TEST_F(StatementsTest, ANewRecordIsInsertedWithAllItsColumnsAndCachedWithItsChecksum)
{
    const Built built = build(TSyncRecordUpdateType::syncNew, kColumns, TsyncCallbackType::tableSyncAddUpdate);
    ASSERT_TRUE(built.ok) << debugStatus.join('\n').toStdString();
    EXPECT_EQ(built.remote,
              QStringLiteral("INSERT INTO product (product_id,product_name,product_image,product_price,product_added) "
                             "VALUES ('7','O''Neil\\\\x','shoe.jpg','2.5','20240301')"));
    EXPECT_EQ(built.cache, change(CacheChange::Kind::Insert, QStringLiteral("SUM'1")));
    EXPECT_TRUE(built.guard.isEmpty());
}

TEST_F(StatementsTest, ANewRecordWhoseLastSendIsInDoubtIsDeletedByItsKeyBeforeItsInsert)
{
    const Built built = build(TSyncRecordUpdateType::syncNew, kColumns, TsyncCallbackType::tableSyncAddUpdate, 2, {},
                              NewRecordGuard::InDoubt);
    ASSERT_TRUE(built.ok) << debugStatus.join('\n').toStdString();
    EXPECT_EQ(built.guard, QStringLiteral("DELETE FROM product WHERE product_id='7'"));
    EXPECT_TRUE(built.remote.startsWith(QStringLiteral("INSERT INTO product ("))) << built.remote.toStdString();
    // Its cache row was written when the INSERT in doubt went out.
    EXPECT_EQ(built.cache, change(CacheChange::Kind::Update, QStringLiteral("SUM'1")));

    const Built image = build(TSyncRecordUpdateType::syncNew, QStringLiteral("Name AS product_id, NULL AS Checksum"),
                              TsyncCallbackType::tableSyncImages, 2, QStringLiteral("1"), NewRecordGuard::InDoubt);
    EXPECT_EQ(image.guard, QStringLiteral("DELETE FROM product WHERE productimage_name='O''Neil\\\\x'"));
    EXPECT_EQ(image.cache, change(CacheChange::Kind::Update, QStringLiteral("SUM'1"), QStringLiteral("1")));
    // A changed record is safe to send again as it is.
    EXPECT_TRUE(build(TSyncRecordUpdateType::syncModified, kColumns, TsyncCallbackType::tableSyncAddUpdate, 2, {},
                      NewRecordGuard::InDoubt)
                    .guard.isEmpty());

    // A new record whose key the store holds for another POS key goes the same way; its cache row
    // is still to be written.
    const Built shared = build(TSyncRecordUpdateType::syncNew, kColumns, TsyncCallbackType::tableSyncAddUpdate, 2, {},
                               NewRecordGuard::SharedKey);
    EXPECT_EQ(shared.guard, QStringLiteral("DELETE FROM product WHERE product_id='7'"));
    EXPECT_EQ(shared.cache, change(CacheChange::Kind::Insert, QStringLiteral("SUM'1")));
}

TEST_F(StatementsTest, AModifiedRecordSetsEveryColumnButTheKeyAndThePictureData)
{
    const Built built = build(TSyncRecordUpdateType::syncModified,
                              QStringLiteral("Name AS [product-name], Data AS productimage_data, ID AS product_id, "
                                             "NULL AS Checksum"),
                              TsyncCallbackType::tableSyncAddUpdate);
    ASSERT_TRUE(built.ok) << debugStatus.join('\n').toStdString();
    EXPECT_EQ(built.remote, QStringLiteral("UPDATE product SET productname='O''Neil\\\\x' WHERE product_id='7'"));
    EXPECT_EQ(built.cache, change(CacheChange::Kind::Update, QStringLiteral("SUM'1")));
}

TEST_F(StatementsTest, AChecksumMappingSendsTheNewChecksum)
{
    const Built built = build(TSyncRecordUpdateType::syncModified,
                              QStringLiteral("ID AS product_id, Name AS checksum, NULL AS Checksum"),
                              TsyncCallbackType::tableSyncAddUpdate);
    EXPECT_EQ(built.remote, QStringLiteral("UPDATE product SET checksum='SUM''1' WHERE product_id='7'"));
}

TEST_F(StatementsTest, ARemovedRecordIsDeletedOnBothSides)
{
    const Built built = build(TSyncRecordUpdateType::syncRemoved, QStringLiteral("ID AS product_id"),
                              TsyncCallbackType::tableSyncRemove);
    EXPECT_EQ(built.remote, QStringLiteral("DELETE FROM product WHERE product_id='7'"));
    EXPECT_EQ(built.cache, change(CacheChange::Kind::Remove));
}

TEST_F(StatementsTest, ImagePassesSendTheImageNameAndPictureStates)
{
    const QString select = QStringLiteral("Name AS product_id, NULL AS Checksum");
    const Built added = build(TSyncRecordUpdateType::syncNew, select, TsyncCallbackType::tableSyncImages, 2,
                              QStringLiteral("1,0"));
    EXPECT_EQ(added.remote, QStringLiteral("INSERT INTO product (productimage_name,productimage_states) VALUES "
                                           "('O''Neil\\\\x','1,0')"));
    EXPECT_EQ(added.cache, change(CacheChange::Kind::Insert, QStringLiteral("SUM'1"), QStringLiteral("1,0")));
    const Built changed = build(TSyncRecordUpdateType::syncModified, select, TsyncCallbackType::tableSyncImages, 2,
                                QStringLiteral("1,1"));
    EXPECT_EQ(changed.remote, QStringLiteral("UPDATE product SET productimage_name='O''Neil\\\\x',"
                                             "productimage_states='1,1' WHERE productimage_name='O''Neil\\\\x'"));
    EXPECT_EQ(changed.cache, change(CacheChange::Kind::Update, QStringLiteral("SUM'1"), QStringLiteral("1,1")));
}

// The store holds a key as its INSERT sent it (trimmed), so every WHERE of the key, and the guard
// before an INSERT in doubt, sends that form, for tables and image tables alike.
TEST_F(StatementsTest, AKeyIsSentInTheFormOfItsInsertInEveryWhereOfIt)
{
    pos.exec(QStringLiteral("UPDATE Product SET Name = ' lead' || char(9)"));
    const QString select = QStringLiteral("Name AS product_id, Price AS product_price, NULL AS Checksum");
    const auto remote = [&](TSyncRecordUpdateType type, TsyncCallbackType kind, const QString& columns) {
        return build(type, columns, kind, 2, QStringLiteral("1"), NewRecordGuard::InDoubt);
    };
    const Built added = remote(TSyncRecordUpdateType::syncNew, TsyncCallbackType::tableSyncAddUpdate, select);
    EXPECT_EQ(added.remote, QStringLiteral("INSERT INTO product (product_id,product_price) VALUES ('lead','2.5')"));
    EXPECT_EQ(added.guard, QStringLiteral("DELETE FROM product WHERE product_id='lead'"));
    EXPECT_EQ(remote(TSyncRecordUpdateType::syncModified, TsyncCallbackType::tableSyncAddUpdate, select).remote,
              QStringLiteral("UPDATE product SET product_price='2.5' WHERE product_id='lead'"));
    EXPECT_EQ(remote(TSyncRecordUpdateType::syncRemoved, TsyncCallbackType::tableSyncRemove,
                     QStringLiteral("Name AS product_id"))
                  .remote,
              QStringLiteral("DELETE FROM product WHERE product_id='lead'"));

    const Built image = remote(TSyncRecordUpdateType::syncNew, TsyncCallbackType::tableSyncImages, select);
    EXPECT_EQ(image.remote,
              QStringLiteral("INSERT INTO product (productimage_name,productimage_states) VALUES ('lead','1')"));
    EXPECT_EQ(image.guard, QStringLiteral("DELETE FROM product WHERE productimage_name='lead'"));
    EXPECT_EQ(remote(TSyncRecordUpdateType::syncModified, TsyncCallbackType::tableSyncImages, select).remote,
              QStringLiteral("UPDATE product SET productimage_name='lead',productimage_states='1' WHERE "
                             "productimage_name='lead'"));
}

TEST_F(StatementsTest, ARecordWhoseColumnCannotBeReadBuildsNothing)
{
    pos.exec(QStringLiteral("UPDATE Product SET Price = 'cheap'"));
    CacheChange cache;
    QString remote = QStringLiteral("<stale>");
    QString guard;
    const auto dataset = pos.query(QStringLiteral("SELECT ID AS product_id, Price AS product_price, NULL AS Checksum "
                                                  "FROM Product"));
    EXPECT_FALSE(builder(false).BuildQueries(TSyncRecordUpdateType::syncNew, *dataset, {},
                                             TsyncCallbackType::tableSyncAddUpdate, 2, QStringLiteral("s"),
                                             QStringLiteral("product_id"), NewRecordGuard::None, QStringLiteral("product"), cache,
                                             remote, guard));
    ASSERT_EQ(debugStatus.size(), 1);
    EXPECT_TRUE(debugStatus[0].startsWith(QLatin1String("Error building queries product_price: ")))
        << debugStatus[0].toStdString();
    EXPECT_EQ(remote, QStringLiteral("<stale>"));
}

TEST_F(StatementsTest, AnUnchangedRecordHasNoStatements)
{
    EXPECT_FALSE(build(TSyncRecordUpdateType::syncNochange, kColumns, TsyncCallbackType::tableSyncAddUpdate).ok);
    EXPECT_FALSE(build(TSyncRecordUpdateType::syncRemoved, kColumns, TsyncCallbackType::tableSyncImages).ok);
}

}  // namespace
}  // namespace qmx
