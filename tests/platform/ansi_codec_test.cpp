/*
 * Pins the conversion between QString and single-byte ANSI text, here the Windows-1252 code page,
 * in both directions. Table cases compare toAnsi with exact bytes, and a separate test sends the
 * 256 byte values through fromAnsi and back. Characters without a byte become question marks, so
 * only the byte-to-text direction is lossless.
 */
#include "platform/ansi_codec.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

struct AnsiCase {
    // Doubles as the generated test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    QString text;
    QByteArray bytes;
};

void PrintTo(const AnsiCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnsiEncoding : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiEncoding, WritesTheCodePageOrQuestionMarks)
{
    EXPECT_EQ(toAnsi(GetParam().text), GetParam().bytes);
}

// One '?' stands for one character, not one QChar: U+1F600 takes two QChars and gives x?y, while
// each lone surrogate gives its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiEncoding,
    ::testing::Values(
        AnsiCase{"Ascii", QStringLiteral("Qmx Sync 1.0"), QByteArray("Qmx Sync 1.0")},
        AnsiCase{"Latin1", QStringLiteral("caf\u00e9 \u00fc\u00df"), QByteArray("caf\xe9 \xfc\xdf")},
        AnsiCase{"CodePageExtras", QStringLiteral("\u20ac\u201e\u0160\u0178"), QByteArray("\x80\x84\x8a\x9f")},
        AnsiCase{"MissingCharacters", QStringLiteral("a\u4e2d\u0100b"), QByteArray("a??b")},
        AnsiCase{"GenuineSubstituteStays", QStringLiteral("a\u001a\u4e2d"), QByteArray("a\x1a?")},
        AnsiCase{"SurrogatePairIsOneCharacter", QStringLiteral("x\U0001F600y"), QByteArray("x?y")},
        AnsiCase{"LoneSurrogates", QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00),
                 QByteArray("?x?")},
        AnsiCase{"Empty", QString(), QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiCodec, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = fromAnsi(all);
    // Fatal on a mismatch, because the at() calls below need indexes up to 0xE9.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x81), QChar(0x81));  // undefined in the code page, kept as a control
    EXPECT_EQ(text.at(0xE9), QChar(0xE9));
    EXPECT_EQ(toAnsi(text), all);
}

}  // namespace
}  // namespace qmx
