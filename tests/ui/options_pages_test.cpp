/*
 * Checks how the options dialog's page tree is built, searched and pruned, and how captions, index
 * numbers and help addresses map to pages. The parameterised suite parses a small account
 * document, builds the tree from it and flattens the result with outline(), so one string
 * comparison covers content and order. The remaining tests call the lookup functions directly and
 * need no account data.
 */
#include "ui/options_pages.h"

#include "common/xml_helpers.h"
#include "platform/qt_printers.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The tree as "Root(Child,Child) Root ..." for comparison.
QString outline(const QStandardItemModel& tree)
{
    QStringList roots;
    for (int row = 0; row < tree.rowCount(); ++row) {
        const QStandardItem* root = tree.item(row);
        QStringList children;
        for (int child = 0; child < root->rowCount(); ++child)
            children.append(root->child(child)->text());
        // A root without children gets no brackets, which is why "Sync Settings" stands bare in
        // the expected strings.
        roots.append(children.isEmpty() ? root->text() : root->text() + u'(' + children.join(u',') + u')');
    }
    return roots.join(u' ');
}

// The tree with nothing hidden. A PATH counts rows here from zero, root first: "2,0" is Advanced,
// then Customers.
const QString kFullTree = QStringLiteral(
    "Setup(Preferences,Images,Follow-up Emails) Sync Settings Advanced(Customers,Field Mappings) Web Orders(Notification)");

struct PanelCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* account;
    QString expected;
};

// GoogleTest finds this by argument type and prints the case name on failure; without it the
// struct would appear as raw bytes.
void PrintTo(const PanelCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerHiddenPages : public ::testing::TestWithParam<PanelCase> {};

TEST_P(ServerHiddenPages, LeaveOutOnlyChildrenTheAccountSwitchesOff)
{
    const QDomDocument account = parseWideStringXML(QLatin1String(GetParam().account), QStringLiteral("account"));
    EXPECT_EQ(outline(*buildOptionsPageTree(account)), GetParam().expected);
}

// Only a STATE that reads as the number 0 hides a page, so "off" and a missing STATE leave it in
// place. TwoOffInOneRoot shows that paths refer to the full tree: once "0,0" is gone, Follow-up
// Emails sits in row 1, yet "0,2" must still remove it. A path to a root, or to a child that does
// not exist, changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Panels, ServerHiddenPages,
    ::testing::Values(
        PanelCase{"CustomersOff", "<ACCOUNT><PANELS><PANEL PATH=\"2,0\" STATE=\"0\"/></PANELS></ACCOUNT>",
                  QStringLiteral("Setup(Preferences,Images,Follow-up Emails) Sync Settings Advanced(Field Mappings) "
                                 "Web Orders(Notification)")},
        PanelCase{"TwoOffInOneRoot",
                  "<ACCOUNT><PANELS><PANEL PATH=\"0,0\" STATE=\"0\"/><PANEL PATH=\"0,2\" STATE=\"0\"/></PANELS></ACCOUNT>",
                  QStringLiteral("Setup(Images) Sync Settings Advanced(Customers,Field Mappings) Web Orders(Notification)")},
        PanelCase{"StateOne", "<ACCOUNT><PANELS><PANEL PATH=\"2,0\" STATE=\"1\"/></PANELS></ACCOUNT>", kFullTree},
        PanelCase{"NoState", "<ACCOUNT><PANELS><PANEL PATH=\"2,0\"/></PANELS></ACCOUNT>", kFullTree},
        PanelCase{"StateNotANumber", "<ACCOUNT><PANELS><PANEL PATH=\"2,0\" STATE=\"off\"/></PANELS></ACCOUNT>", kFullTree},
        PanelCase{"RootWithoutChildren", "<ACCOUNT><PANELS><PANEL PATH=\"1,0\" STATE=\"0\"/></PANELS></ACCOUNT>", kFullTree},
        PanelCase{"RootItself", "<ACCOUNT><PANELS><PANEL PATH=\"2\" STATE=\"0\"/></PANELS></ACCOUNT>", kFullTree},
        PanelCase{"NoPanels", "<ACCOUNT/>", kFullTree},
        PanelCase{"OtherRoot", "<STORE><PANELS><PANEL PATH=\"2,0\" STATE=\"0\"/></PANELS></STORE>", kFullTree}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

TEST(OptionsPages, NoAccountDocumentHidesNothingAndAPageCanBeRemovedLater)
{
    const auto tree = buildOptionsPageTree(QDomDocument());
    EXPECT_EQ(outline(*tree), kFullTree);
    EXPECT_TRUE(removeOptionsPage(*tree, OptionsPage::FollowUpEmails));
    // The second removal finds no such page and reports false instead of failing.
    EXPECT_FALSE(removeOptionsPage(*tree, OptionsPage::FollowUpEmails));
    EXPECT_FALSE(findOptionsPage(*tree, OptionsPage::FollowUpEmails).isValid());
    EXPECT_EQ(findOptionsPage(*tree, OptionsPage::Notification).data().toString(), QStringLiteral("Notification"));
}

TEST(OptionsPages, CaptionsSelectTheirPagesAndOthersSelectSetup)
{
    const QList<std::pair<QString, OptionsPage>> cases{
        {QStringLiteral("FIELD MAPPINGS"), OptionsPage::FieldMappings},
        {QStringLiteral("follow-up emails"), OptionsPage::FollowUpEmails},
        {QStringLiteral("Web Orders"), OptionsPage::WebOrders},
        {QStringLiteral("Unknown"), OptionsPage::Setup},
    };
    for (const auto& [caption, page] : cases)
        EXPECT_EQ(optionsPageForCaption(caption), page) << caption.toStdString();
    // Numbers outside the page range fall back to Setup, as unknown captions do. The full tree has
    // ten captions, so 10 is one past the last when counting from zero.
    EXPECT_EQ(optionsPageFromIndex(10), OptionsPage::Setup);
    EXPECT_EQ(optionsPageFromIndex(-1), OptionsPage::Setup);
}

TEST(OptionsPages, HelpOpensThePagesArticleOrTheCategoryPage)
{
    // No trailing slash, because the expected paths begin with one.
    const QString portal = QStringLiteral("https://portal.example.com");
    const QList<std::pair<OptionsPage, QString>> cases{
        {OptionsPage::Customers, portal + QStringLiteral("/support/kb/view/?kbarticle_id=25")},
        {OptionsPage::Advanced, portal + QStringLiteral("/support/kb/view/?kbarticle_id=379")},
        {OptionsPage::Notification, portal + QStringLiteral("/support/kb/view/?kbarticle_id=26")},
        {OptionsPage::Preferences, portal + QStringLiteral("/support/kb/?kbcategory_id=1")},
        {OptionsPage::FollowUpEmails, portal + QStringLiteral("/support/kb/?kbcategory_id=1")},
    };
    for (const auto& [page, address] : cases)
        EXPECT_EQ(optionsHelpAddress(page, portal), address) << optionsPageInfo(page).nodeCaption.toStdString();
}

}  // namespace
}  // namespace qmx
