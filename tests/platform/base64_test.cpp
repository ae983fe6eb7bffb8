/*
 * Checks strict Base64 decoding of text, which yields the bytes, or nullopt with a reason written
 * through the pointer argument. Spacing is skipped by default and rejected under
 * Base64Spacing::Refused.
 */
#include "platform/base64.h"

#include "platform/qt_printers.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(Base64, TextIsDecodedStrictly)
{
    // Empty text decodes to empty bytes, not to nullopt. SGVsbG8=SGVs has twelve characters, so
    // its length passes and the padding in the middle must reject it; SGVsbG8 has seven and fails
    // on length.
    const struct {
        const char* text;
        std::optional<QByteArray> decoded;
        // Null where the text must decode; the reason is then not checked.
        const char* reasonPart;
    } cases[] = {
        {"SGVsbG8=", QByteArray("Hello"), nullptr},
        {"SGVs\r\nbG8=\n", QByteArray("Hello"), nullptr},
        {" SGVs bG8= ", QByteArray("Hello"), nullptr},
        {"", QByteArray(), nullptr},
        {"SGV$bG8=", std::nullopt, "outside the Base64 alphabet"},
        {"SGVsbG8=\xc3\xa9", std::nullopt, "outside the Base64 alphabet"},
        {"SGVsbG8=SGVs", std::nullopt, "padding"},
        {"SGVsbG8", std::nullopt, "multiple of four"},
        {"SGVsbG8=\t\r\n", QByteArray("Hello"), nullptr},
        {"not base64 at all!", std::nullopt, "not valid Base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString reason;
        const std::optional<QByteArray> decoded = decodeBase64Text(QString::fromUtf8(c.text), &reason);
        EXPECT_EQ(decoded, c.decoded);
        if (c.reasonPart) {
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonPart))) << reason.toStdString();
        }
    }
}

TEST(Base64, SpacingCanBeRefused)
{
    QString reason;
    EXPECT_EQ(decodeBase64Text(u"SGVsbG8=", &reason, Base64Spacing::Refused), QByteArray("Hello"));
    EXPECT_EQ(decodeBase64Text(u"SGVs bG8=", &reason, Base64Spacing::Refused), std::nullopt);
    EXPECT_TRUE(reason.contains(QStringLiteral("outside the Base64 alphabet"))) << reason.toStdString();
    // A trailing line break counts as spacing too, and the reason pointer may be null.
    EXPECT_EQ(decodeBase64Text(u"SGVsbG8=\r\n", nullptr, Base64Spacing::Refused), std::nullopt);
}

}  // namespace
}  // namespace qmx
