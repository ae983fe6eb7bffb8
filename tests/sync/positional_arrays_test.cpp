#include "platform/exception.h"
#include "sync/image_data.h"
#include "sync/item_ary_element.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

TEST(ItemAryElement, ReadsPastTheEndAsEmptyText)
{
    ItemAryElement array;
    EXPECT_EQ(array.Add(QStringLiteral("a")), 0);
    EXPECT_EQ(array.Add(QStringLiteral("b")), 1);
    EXPECT_EQ(array.Items(1), QStringLiteral("b"));
    EXPECT_EQ(array.Items(2), QString());
    EXPECT_EQ(array.Items(-1), QString());
}

TEST(ItemAryElement, ResizePadsWithEmptyStringsAndCuts)
{
    ItemAryElement array({QStringLiteral("Y"), QStringLiteral("msg")});
    array.Resize(9);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(array.toStringList().mid(1), (QStringList{QStringLiteral("msg"), {}, {}, {}, {}, {}, {}, {}}));
    array.Resize(1);
    EXPECT_EQ(array.toStringList(), QStringList{QStringLiteral("Y")});
}

TEST(ItemAryElement, WritesAndDeletesOnlyInside)
{
    ItemAryElement array({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    array.setItems(1, QStringLiteral("c"));
    EXPECT_THROW(array.setItems(3, QStringLiteral("x")), QmxException);
    EXPECT_THROW(array.Delete(-1), QmxException);
    array.Delete(0);
    EXPECT_EQ(array.toStringList(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
}

TEST(ItemAryElement, IndexOfStartsWhereAsked)
{
    const ItemAryElement array({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(array.IndexOf(QStringLiteral("a")), 0);
    EXPECT_EQ(array.IndexOf(QStringLiteral("a"), 1), 2);
    EXPECT_EQ(array.IndexOf(QStringLiteral("a"), 3), -1);
    EXPECT_EQ(array.IndexOf(QStringLiteral("z")), -1);

    ItemAryElement copy;
    copy.Assign(array);
    QStringList seen;
    for (const QString& item : copy)
        seen.append(item);
    EXPECT_EQ(seen, array.toStringList());
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

TEST(ImageData, AddedStreamsAndReadsPastTheEnd)
{
    ImageData data;
    data.Add().append("\xff\xd8");
    EXPECT_EQ(data.Add(QByteArray("png")), 1);
    EXPECT_EQ(data.Items(0), QByteArray("\xff\xd8"));
    EXPECT_EQ(data.Items(5), QByteArray());
    EXPECT_THROW(data.Delete(2), QmxException);
    data.Delete(0);
    ImageData copy;
    copy.Assign(data);
    EXPECT_EQ(copy.toList(), QList<QByteArray>{QByteArray("png")});
}

}  // namespace
}  // namespace qmx
