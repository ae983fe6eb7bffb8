/*
 * Checks the lookups that walk a TABLES document (table by name, field mapping by target,
 * statistics element of a table) and the conversion of a local date and time to a Unix time. The
 * lookups chain: the table element found by name is what the mapping and statistics calls take,
 * and a null element passed along gives a null element back. The time tests change the TZ variable
 * of the whole process, so their fixture has to put it back afterwards.
 */
#include "config/table_document.h"

#include "common/xml_helpers.h"
#include "config/unix_time.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ctime>

namespace qmx {
namespace {

// Item and ITEM, like Item_Price and ITEM_PRICE, differ in case alone, so a lookup that ignores
// case has two candidates and must return the first. Hidden lies one level deeper, inside UNIONS,
// to show that nested tables are not found.
QDomDocument tablesDocument()
{
    return parseWideStringXML(QStringLiteral(R"(<TABLES>
        <TABLE NAME="Department"/>
        <TABLE NAME="Item">
          <MAPPINGS>
            <MAPPING TARGET="item_id">ItemLookupCode</MAPPING>
            <MAPPING TARGET="Item_Price">Price</MAPPING>
            <MAPPING TARGET="ITEM_PRICE">SalePrice</MAPPING>
          </MAPPINGS>
          <STATISTICS SUCCESSFUL="TRUE">last error</STATISTICS>
        </TABLE>
        <TABLE NAME="ITEM"/>
        <UNIONS><TABLE NAME="Hidden"/></UNIONS>
      </TABLES>)"),
                              QStringLiteral("tables"));
}

TEST(TableDocument, TablesAreFoundByNameWithoutRegardToCase)
{
    const QDomDocument document = tablesDocument();
    // Taken by position, second child after Department, so the expected element does not depend on
    // the lookup under test.
    const QDomElement item = document.documentElement().firstChildElement().nextSiblingElement();
    for (const char* name : {"Item", "ITEM", "item", "iTeM"}) {
        SCOPED_TRACE(name);
        // Comparing QDomElements compares the node, not its content, so returning the later ITEM
        // table would fail here.
        EXPECT_EQ(getTableDefinition(document, QString::fromUtf8(name)), item);
    }
    EXPECT_TRUE(getTableDefinition(document, QStringLiteral("Customer")).isNull());
    EXPECT_TRUE(getTableDefinition(document, QStringLiteral("Hidden")).isNull());
    EXPECT_TRUE(getTableDefinition(document, QString()).isNull());
    EXPECT_TRUE(getTableDefinition(QDomDocument(), QStringLiteral("Item")).isNull());
    EXPECT_TRUE(getTableDefinition(parseWideStringXML(QStringLiteral("<PROFILES><TABLE NAME=\"Item\"/></PROFILES>"),
                                                      QString()),
                                   QStringLiteral("Item"))
                    .isNull());
}

TEST(TableDocument, MappingsAreFoundByTargetWithoutRegardToCase)
{
    const QDomElement item = getTableDefinition(tablesDocument(), QStringLiteral("Item"));
    EXPECT_EQ(GetElementContent(getFieldMapping(item, QStringLiteral("item_price")), QString()), u"Price");
    EXPECT_EQ(GetElementContent(getFieldMapping(item, QStringLiteral("ITEM_ID")), QString()), u"ItemLookupCode");
    EXPECT_TRUE(getFieldMapping(item, QStringLiteral("checksum")).isNull());
    EXPECT_TRUE(getFieldMapping(getTableDefinition(tablesDocument(), QStringLiteral("Department")),
                                QStringLiteral("item_id"))
                    .isNull());
    EXPECT_TRUE(getFieldMapping(QDomElement(), QStringLiteral("item_id")).isNull());
}

TEST(TableDocument, StatisticsAreCreatedOnFirstAsk)
{
    const QDomDocument document = tablesDocument();
    const QDomElement department = getTableDefinition(document, QStringLiteral("Department"));
    // The fixture table must start without STATISTICS, or the call below would prove nothing about
    // creation.
    ASSERT_TRUE(department.firstChildElement(QStringLiteral("STATISTICS")).isNull());
    QDomElement created = getTableStatistics(department);
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.parentNode(), department);
    EXPECT_TRUE(created.attributes().isEmpty());
    EXPECT_FALSE(created.hasChildNodes());
    // A second ask returns the node made by the first and adds no other, hence the count of 1.
    EXPECT_EQ(getTableStatistics(department), created);
    EXPECT_EQ(department.elementsByTagName(QStringLiteral("STATISTICS")).count(), 1);

    const QDomElement item = getTableDefinition(document, QStringLiteral("Item"));
    EXPECT_EQ(GetElementContent(getTableStatistics(item), QString()), u"last error");
    EXPECT_TRUE(getTableStatistics(QDomElement()).isNull());
}

// Paris's rules (one hour east of UTC, summer time from the last Sunday of March to the last
// Sunday of October), written out so that no time-zone database is needed.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedTz = qgetenv("TZ");
        // An unset variable and an empty one both read as an empty array, so this flag decides
        // between restoring and unsetting.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        // POSIX counts the offset westwards, so -1 means one hour east.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // The C library takes up a changed TZ when tzset runs, here and again after restoring.
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

TEST_F(LocalTimeTest, ConvertsWithTheZoneAndItsSummerTime)
{
    // Midnight of 1 January 1970 in this zone is 23:00 UTC of the day before, hence -3600, and
    // 01:00 is exactly 0.
    const struct {
        QDate date;
        QTime time;
        qint64 expected;
    } cases[] = {
        {QDate(1970, 1, 1), QTime(0, 0), -3600},
        {QDate(1970, 1, 1), QTime(1, 0), 0},
        {QDate(2021, 1, 15), QTime(12, 0), 1610708400},          // winter: 11:00 UTC
        {QDate(2021, 7, 1), QTime(12, 0), 1625133600},           // summer: 10:00 UTC
        {QDate(2040, 1, 1), QTime(0, 0), 2208985200LL},          // past 2038
        {QDate(2021, 7, 1), QTime(12, 0, 0, 400), 1625133600},   // rounds down
        {QDate(2021, 7, 1), QTime(12, 0, 0, 600), 1625133601},   // rounds up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QDateTime(c.date, c.time).toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(LocalTimeToUNIXUTC(QDateTime(c.date, c.time)), c.expected);
    }
    // An invalid date gives 0, the same value as 01:00 local time on 1 January 1970, so callers
    // can't tell the two apart by the result.
    EXPECT_EQ(LocalTimeToUNIXUTC(QDateTime()), 0);
}

}  // namespace
}  // namespace qmx
