/*
 * Checks bcrypt hashing against the system's own crypt library, so that a hash passes only when
 * independent code reproduces it from the password. The second half tests the much weaker shape
 * check, which judges a short prefix and a length and does not prove that a value is a complete
 * hash.
 */
#include "foundation/bcrypt_hash.h"

#include <crypt.h>

#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

// Whether the hash is the bcrypt hash of the password, by the system's own check.
bool verifies(const QString& password, const QString& hash)
{
    // make_unique zeroes this large work area before crypt_rn uses it and keeps it off the stack.
    const auto data = std::make_unique<crypt_data>();
    // The hash serves as its own setting: crypt takes the algorithm, cost and salt from its front,
    // so the right password gives the same text again.
    const QByteArray setting = hash.toLatin1();
    const char* again = crypt_rn(password.toUtf8().constData(), setting.constData(), data.get(), sizeof(crypt_data));
    return again && setting == again;
}

TEST(BcryptHash, IsAStandardSixtyCharacterHashOfThePassword)
{
    for (const QString& password : {QStringLiteral("s3cret"), QStringLiteral("Grüße ✓"), QStringLiteral("a b'c\\d")}) {
        const QString hash = bcryptHash(password);
        EXPECT_EQ(hash.size(), 60) << hash.toStdString();
        // Cost 11 stands for 2^11 = 2048 rounds of key setup.
        EXPECT_TRUE(hash.startsWith(QLatin1String("$2a$11$"))) << hash.toStdString();
        EXPECT_TRUE(looksLikeBcryptHash(hash));
        EXPECT_TRUE(verifies(password, hash)) << password.toStdString();
        EXPECT_FALSE(verifies(password + QLatin1Char('x'), hash));
    }
}

TEST(BcryptHash, EveryHashHasItsOwnSalt)
{
    EXPECT_NE(bcryptHash(QStringLiteral("same")), bcryptHash(QStringLiteral("same")));
}

struct ShapeCase {
    const char* value;
    bool looksLikeHash;
};

class BcryptShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BcryptShape, IsTheDollarDigitAnyDollarPrefixOfAtLeastFiveCharacters)
{
    EXPECT_EQ(looksLikeBcryptHash(QString::fromUtf8(GetParam().value)), GetParam().looksLikeHash)
        << GetParam().value;
}

// "$2a$1" has exactly five characters and is accepted, while "$2a$" with four is not. "$0a$12345"
// is long enough but fails on its digit, so zero does not count.
INSTANTIATE_TEST_SUITE_P(Values, BcryptShape,
                         ::testing::Values(ShapeCase{"$2a$1", true}, ShapeCase{"$9x$abc", true},
                                           ShapeCase{"$2a$", false}, ShapeCase{"$0a$12345", false},
                                           ShapeCase{"$ab$12345", false}, ShapeCase{"$2ab12345", false},
                                           ShapeCase{"x2a$12345", false}, ShapeCase{"", false}));

}  // namespace
}  // namespace qmx
