// The item pass's department and category lookups, read from a real POS database through the
// two tables' own sync statements.
#include "pos_world.h"

#include "sync/item_lookup_tables.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

const QString kDepartment = QStringLiteral(
    "<TABLE NAME=\"Department\"><DEFINITION><PRIMARYTABLE>Dept</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Dept.ID</MAPPING><MAPPING TARGET=\"name\">Dept.Name</MAPPING>"
    "</MAPPINGS></TABLE>");
const QString kCategory = QStringLiteral(
    "<TABLE NAME=\"Category\"><DEFINITION><PRIMARYTABLE>Cat</PRIMARYTABLE><PRIMARYKEY>category_id</PRIMARYKEY>"
    "</DEFINITION><MAPPINGS><MAPPING TARGET=\"category_id\">Cat.ID</MAPPING>"
    "<MAPPING TARGET=\"category_name\">Cat.Title</MAPPING></MAPPINGS></TABLE>");

class ItemLookupTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pos.exec(QStringLiteral("CREATE TABLE Dept (ID integer, Name varchar(40))"));
        pos.exec(QStringLiteral("INSERT INTO Dept (ID, Name) VALUES (1, 'Fruit'), (2, 'Tools')"));
        pos.exec(QStringLiteral("CREATE TABLE Cat (ID integer, Title varchar(40))"));
        pos.exec(QStringLiteral("INSERT INTO Cat (ID, Title) VALUES (7, 'Apples')"));
    }

    void open(const QString& tables)
    {
        pos.world->loadTables(tables);
        test::CacheWorld& world = *pos.world;
        const SyncSqlFragments fragments(world.dao);
        SyncSqlBuilder sql(world.dao, fragments, world.setting, world.cache, {}, world.userLog.sink(),
                           world.debugLog.debugger());
        lookupTables.open(world.tables.TableXML(), sql, pos.connection,
                          [this](const QString& text) { statusLines.append(text); });
    }

    test::PosWorld pos;
    ItemLookupTables lookupTables;
    QStringList statusLines;
};

TEST_F(ItemLookupTablesTest, BothLookupsAnswerByIdAndMissIdsTheyLack)
{
    open(kDepartment + kCategory);
    const ItemLookups lookups = lookupTables.lookups();
    ASSERT_TRUE(lookups.departmentName && lookups.categoryName);
    EXPECT_EQ(lookups.departmentName(2), QStringLiteral("Tools"));
    EXPECT_EQ(lookups.departmentName(9), std::nullopt);
    EXPECT_EQ(lookups.categoryName(7), QStringLiteral("Apples"));
    EXPECT_EQ(statusLines, (QStringList{QStringLiteral("Initializing item dependencies part 1 of 2"),
                                        QStringLiteral("Initialized OK"),
                                        QStringLiteral("Initializing item dependencies part 2 of 2"),
                                        QStringLiteral("Initialized OK"), QString()}));
}

TEST_F(ItemLookupTablesTest, AMissingOrUnreadableTableLeavesItsLookupClosed)
{
    // No Category definition, and a Department whose rows cannot be read.
    open(QString(kDepartment).replace(QStringLiteral("Dept.Name"), QStringLiteral("Dept.Missing")));
    const ItemLookups lookups = lookupTables.lookups();
    EXPECT_FALSE(lookups.departmentName);
    EXPECT_FALSE(lookups.categoryName);

    // Opened again with both, the lookups are there.
    open(kDepartment + kCategory);
    EXPECT_TRUE(lookupTables.lookups().departmentName);
}

}  // namespace
}  // namespace qmx
