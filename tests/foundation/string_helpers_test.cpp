/*
 * Pins down small text functions: joining a list, testing for a beginning or an end, cutting to a
 * width and handling ampersands in captions. Each test feeds literal inputs to one or two
 * functions and compares the whole result; nothing is shared between tests. The tables concentrate
 * on the edges, such as empty texts, empty lists and characters of two UTF-16 units.
 */
#include "foundation/string_helpers.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(StringHelpersTest, JoinStringList)
{
    const struct {
        QString glue;
        QStringList items;
        QString expected;
    } cases[] = {
        {QStringLiteral(", "), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
         QStringLiteral("A, B, C")},
        {QStringLiteral(", "), {}, QString()},
        {QStringLiteral(", "), {QStringLiteral("A")}, QStringLiteral("A")},
        // Empty items keep their place.
        {QStringLiteral(","), {QString(), QStringLiteral("B"), QString()}, QStringLiteral(",B,")},
        {QString(), {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("AB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinStringList(c.glue, c.items), c.expected) << c.expected.toStdString();
}

struct AffixCase {
    const char* text;
    const char* affix;
    bool starts;
    bool ends;
};

// GoogleTest finds this by argument type and prints it for a failing case; without it the struct
// would appear as raw bytes.
void PrintTo(const AffixCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" / \"" << c.affix << '"';
}

class AffixTest : public ::testing::TestWithParam<AffixCase> {};

TEST_P(AffixTest, StartsWithAndEndsWith)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QString affix = QString::fromUtf8(GetParam().affix);
    EXPECT_EQ(StartsWith(text, affix), GetParam().starts);
    EXPECT_EQ(EndsWith(text, affix), GetParam().ends);
}

// No name function is given, so the cases are numbered from 0 and the printed pair tells which one
// failed.
INSTANTIATE_TEST_SUITE_P(Cases, AffixTest,
                         ::testing::Values(AffixCase{"varchar", "var", true, false},
                                           AffixCase{"nvarchar", "char", false, true},
                                           AffixCase{"int", "int", true, true},
                                           // Case matters.
                                           AffixCase{"VarChar", "var", false, false},
                                           AffixCase{"VarChar", "CHAR", false, false},
                                           // An empty affix always matches, even on empty text.
                                           AffixCase{"text", "", true, true},
                                           AffixCase{"", "", true, true},
                                           // Longer than the text.
                                           AffixCase{"int", "bigint", false, false},
                                           AffixCase{"", "x", false, false},
                                           AffixCase{"bigint", "bigint ", false, false}));

TEST(StringHelpersTest, CutToWidthKeepsWholeCharactersAndMarksTheCut)
{
    const QString clef = QStringLiteral("\U0001D11E");  // two UTF-16 units
    // Width counts UTF-16 units and includes the three dots. For "ab", the clef and "cdef", 8
    // units at width 6, three units may stay; the third is the first half of the clef, so it goes
    // too and "ab..." has just 5. At width 2 only dots fit, and 0 means no limit.
    const struct {
        QString text;
        qsizetype width;
        QString expected;
    } cases[] = {
        {QStringLiteral("abcdef"), 6, QStringLiteral("abcdef")},
        {QStringLiteral("abcdefg"), 6, QStringLiteral("abc...")},
        {QStringLiteral("\u00E9\u00E9\u00E9\u20AC\u20AC\u20AC\u20AC"), 6, QStringLiteral("\u00E9\u00E9\u00E9...")},
        // The character that would be cut in two goes whole.
        {QStringLiteral("ab") + clef + QStringLiteral("cdef"), 6, QStringLiteral("ab...")},
        {QStringLiteral("abc") + clef + QStringLiteral("def"), 6, QStringLiteral("abc...")},
        {QStringLiteral("a") + clef + QStringLiteral("cdef"), 6, QStringLiteral("a") + clef + QStringLiteral("...")},
        {QStringLiteral("abcdef"), 2, QStringLiteral("..")},
        {QStringLiteral("abcdef"), 0, QStringLiteral("abcdef")},
        {QString(), 6, QString()},
    };
    for (const auto& c : cases) {
        const QString cut = cutToWidth(c.text, c.width);
        EXPECT_EQ(cut, c.expected) << c.text.toStdString() << " to " << c.width;
        // Half a surrogate pair would make the text invalid, so this catches a split character
        // independently of the expected text.
        EXPECT_TRUE(cut.isValidUtf16()) << c.text.toStdString() << " to " << c.width;
    }
}

TEST(StringHelpersTest, MenuCaptionShowsEveryAmpersand)
{
    // Menus take a single ampersand as the mark of a shortcut key and show a doubled one as a
    // character.
    EXPECT_EQ(menuCaption(QStringLiteral("Smith & Sons")), QStringLiteral("Smith && Sons"));
    EXPECT_EQ(menuCaption(QStringLiteral("&&&")), QStringLiteral("&&&&&&"));
    EXPECT_EQ(menuCaption(QStringLiteral("Item")), QStringLiteral("Item"));
}

TEST(StringHelpersTest, StripAmpersands)
{
    EXPECT_EQ(StripAmpersands(QStringLiteral("&Item")), QStringLiteral("Item"));
    EXPECT_EQ(StripAmpersands(QStringLiteral("Fix &Orders")), QStringLiteral("Fix Orders"));
    // Doubled ampersands go as well, so this does not undo menuCaption: "Smith && Sons" would lose
    // both.
    EXPECT_EQ(StripAmpersands(QStringLiteral("A&&B&")), QStringLiteral("AB"));
    EXPECT_EQ(StripAmpersands(QStringLiteral("Customer")), QStringLiteral("Customer"));
    EXPECT_EQ(StripAmpersands(QString()), QString());
}

}  // namespace
}  // namespace qmx
