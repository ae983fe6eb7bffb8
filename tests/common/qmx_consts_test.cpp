/*
 * Pins the fixed join texts, the cleaning of remote field names and the numeric values of the
 * revert flags against literals written out here, so that a reordered table or enumeration shows
 * up as a failure.
 */
#include "common/qmx_consts.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(JoinTypes, TextsInTypeOrder)
{
    const QStringList expected = {
        QStringLiteral("FULL OUTER"), QStringLiteral("LEFT OUTER"), QStringLiteral("RIGHT OUTER"),
        QStringLiteral("FULL INNER"), QStringLiteral("LEFT "),      QStringLiteral("RIGHT INNER"),
        QStringLiteral("FULL"),       QStringLiteral("LEFT"),       QStringLiteral("RIGHT"),
        QStringLiteral("INNER"),
    };
    // Stops on a size mismatch, since the loop below indexes expected by positions taken from
    // aryJoinTypes.
    ASSERT_EQ(aryJoinTypes.size(), std::size_t(expected.size()));
    for (std::size_t type = 0; type < aryJoinTypes.size(); ++type)
        EXPECT_EQ(QString(aryJoinTypes[type]), expected[qsizetype(type)]) << type;
}

TEST(SanitizeRemoteFieldName, KeepsAsciiLettersDigitsAndUnderscores)
{
    // Letters outside ASCII are dropped, not transliterated, and blanks go too.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("Item Price [$] \u20AC"), QStringLiteral("ItemPrice")},
        {QStringLiteral("a_b-c.d 1"), QStringLiteral("a_bcd1")},
        {QStringLiteral("Gr\u00F6\u00DFe_2"), QStringLiteral("Gre_2")},
        {QStringLiteral("'; DROP TABLE x; --"), QStringLiteral("DROPTABLEx")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeRemoteFieldName(c.name), c.expected) << c.name.toStdString();
}

TEST(RevertOptions, BitOfEachOptionFollowsItsOrdinal)
{
    // Ordinal n gives bit 1 << n: 1 is ordinal 0, and 6 = 2 + 4 joins ordinals 1 and 2.
    EXPECT_EQ(TqmRevertOptionSet(qmRevertAll).toInt(), 1);
    const TqmRevertOptionSet parts = qmRevertTableDefinition | qmRevertFieldMappings;
    EXPECT_EQ(parts.toInt(), 6);
    EXPECT_FALSE(parts.testFlag(qmRevertAll));
    EXPECT_TRUE(parts.testFlag(qmRevertFieldMappings));
}

}  // namespace
}  // namespace qmx
