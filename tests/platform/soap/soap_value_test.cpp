/*
 * Checks the readers that turn a SoapValue into text, a string list, an integer or byte arrays.
 * Accepted shapes are compared with the expected result; refused ones go through errorOf, which
 * turns the ESoapError into text so that a part of its message can be matched. The phrase in kWhat
 * is handed to the readers and comes back in the messages as the name of the part that was wrong.
 */
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx::soap {
namespace {
using ::testing::HasSubstr;

const QString kWhat = QStringLiteral("ReplySet of the reply to Test");

// Only ESoapError is caught, so another exception type escapes into the test. The text returned
// when nothing was thrown contains none of the expected substrings, so a missing error fails the
// match.
std::string errorOf(const std::function<void()>& reading)
{
    try {
        reading();
    } catch (const ESoapError& e) {
        return e.message().toStdString();
    }
    return "no error";
}

TEST(SoapValue, NilAndEmptyReadAsEmpty)
{
    EXPECT_EQ(toText(SoapValue(), kWhat), QString());
    EXPECT_TRUE(toStringList(SoapValue(), kWhat).isEmpty());
    EXPECT_TRUE(toStringList(SoapValue::string(QString()), kWhat).isEmpty());
    // A nil item keeps its place as an empty string, so list positions still match the array.
    EXPECT_EQ(toStringList(SoapValue::array({SoapValue(), SoapValue::string(QStringLiteral("x"))}, QString()), kWhat),
              (QStringList{QString(), QStringLiteral("x")}));
}

TEST(SoapValue, WrongShapesNameThePart)
{
    EXPECT_THAT(errorOf([] { toStringList(SoapValue::string(QStringLiteral("Y")), kWhat); }),
                HasSubstr("ReplySet of the reply to Test is a single value where an array was expected"));
    EXPECT_THAT(errorOf([] { toText(SoapValue::stringArray({}), kWhat); }),
                HasSubstr("is an array where a single value was expected"));
    EXPECT_THAT(errorOf([] {
                    toStringList(SoapValue::array({SoapValue::stringArray({QStringLiteral("x")})}, QString()), kWhat);
                }),
                HasSubstr("Item 0 of ReplySet of the reply to Test is an array"));
    EXPECT_THAT(errorOf([] { toInteger(SoapValue::string(QStringLiteral("12a")), kWhat); }),
                HasSubstr("is \"12a\", not an integer"));
    EXPECT_THAT(errorOf([] {
                    toBinaryList(SoapValue::array({SoapValue::scalar(QStringLiteral("@@@"), QString())}, QString()),
                                 kWhat);
                }),
                HasSubstr("Item 0 of ReplySet of the reply to Test is not base64 text"));
}

TEST(SoapValue, Base64MayBeWrapped)
{
    // Line breaks and the blank are dropped before decoding: SGVs gives Hel, bG8= gives lo.
    const SoapValue wrapped = SoapValue::array({SoapValue::scalar(QStringLiteral("SGVs\r\n bG8=\n"), QString())}, QString());
    EXPECT_EQ(toBinaryList(wrapped, kWhat), QList<QByteArray>{QByteArray("Hello")});
    EXPECT_EQ(toInteger(SoapValue::string(QStringLiteral(" -42 ")), kWhat), -42);
}

}  // namespace
}  // namespace qmx::soap
