/*
 * Holds the fixed description of the options pages and builds the navigation tree from it.
 * pageTable gives each page its captions and help context, kTree gives the nesting, and
 * buildOptionsPageTree joins the two, leaving out children that the account document switches off.
 * Each tree item carries its page number in Qt::UserRole, and findOptionsPage and
 * removeOptionsPage locate nodes by that number rather than by row or caption.
 */
#include "ui/options_pages.h"

#include "common/xml_helpers.h"

#include <QStandardItemModel>
#include <array>

namespace qmx {
namespace {

// Entries must stand in the order of the OptionsPage enum, because optionsPageInfo uses the enum
// value as the array index. A new page needs its entry at the same position, a higher
// kOptionsPageCount and a place in kTree.
const std::array<OptionsPageInfo, kOptionsPageCount>& pageTable()
{
    static const std::array<OptionsPageInfo, kOptionsPageCount> table{{
        {OptionsPage::Setup, QStringLiteral("Setup"), QStringLiteral("%s Setup"), 3},
        {OptionsPage::Preferences, QStringLiteral("Preferences"), QStringLiteral("Preferences"), 0},
        {OptionsPage::Images, QStringLiteral("Images"), QStringLiteral("Image Profiles"), 13},
        {OptionsPage::FollowUpEmails, QStringLiteral("Follow-up Emails"), QStringLiteral("Follow-up Emails"), 0},
        {OptionsPage::SyncSettings, QStringLiteral("Sync Settings"), QStringLiteral("Synchronization Settings"), 12},
        {OptionsPage::Advanced, QStringLiteral("Advanced"), QStringLiteral("Advanced Settings"), 15},
        {OptionsPage::Customers, QStringLiteral("Customers"), QStringLiteral("Customers"), 16},
        {OptionsPage::FieldMappings, QStringLiteral("Field Mappings"), QStringLiteral("Field Mappings"), 11},
        {OptionsPage::WebOrders, QStringLiteral("Web Orders"), QStringLiteral("Order Delivery"), 17},
        {OptionsPage::Notification, QStringLiteral("Notification"), QStringLiteral("Order Notification"), 1},
    }};
    return table;
}

// Each root with its children, as the server addresses them.
struct TreeBranch {
    OptionsPage root;
    // An initializer_list only refers to its elements. They live as long as kTree itself, but a
    // TreeBranch copied from a short-lived one would be left pointing at nothing.
    std::initializer_list<OptionsPage> children;
};
// The positions are part of what the server sends: Images is "0,1", Field Mappings "2,1" and
// Notification "3,0". Inserting or moving an entry makes existing PATH values hit other pages.
const std::array<TreeBranch, 4> kTree{{
    {OptionsPage::Setup, {OptionsPage::Preferences, OptionsPage::Images, OptionsPage::FollowUpEmails}},
    {OptionsPage::SyncSettings, {}},
    {OptionsPage::Advanced, {OptionsPage::Customers, OptionsPage::FieldMappings}},
    {OptionsPage::WebOrders, {OptionsPage::Notification}},
}};

bool hiddenByServer(const QDomElement& panels, int rootIndex, int childIndex)
{
    const QString path = QStringLiteral("%1,%2").arg(rootIndex).arg(childIndex);
    for (QDomElement panel = panels.firstChildElement(QStringLiteral("PANEL")); !panel.isNull();
         panel = panel.nextSiblingElement(QStringLiteral("PANEL"))) {
        // The text must match exactly, so "0, 1" with a blank hides nothing. One matching PANEL
        // with STATE 0 is enough; another with the same PATH and STATE 1 does not undo it.
        if (XMLAttribAsStringLiteral(panel, QStringLiteral("PATH"), {}) == path
            && XMLAttribAsInteger(panel, QStringLiteral("STATE"), 1, -1, -1) == 0)
            return true;
    }
    return false;
}

QStandardItem* pageItem(OptionsPage page)
{
    auto* item = new QStandardItem(optionsPageInfo(page).nodeCaption);
    item->setEditable(false);
    // The role is named because setData would otherwise store under Qt::UserRole + 1, where
    // findOptionsPage does not look.
    item->setData(static_cast<int>(page), Qt::UserRole);
    return item;
}

const QMap<int, int>& helpArticles()
{
    static const QMap<int, int> articles{{1, 26},  {3, 16},   {10, 24},  {11, 31},  {12, 23},  {13, 22},
                                         {15, 379}, {16, 25},  {17, 381}, {19, 332}, {20, 336}, {22, 323},
                                         {23, 341}, {25, 159}, {30, 330}, {31, 343}};
    return articles;
}

}  // namespace

const OptionsPageInfo& optionsPageInfo(OptionsPage page)
{
    return pageTable()[static_cast<std::size_t>(page)];
}

OptionsPage optionsPageForCaption(const QString& caption)
{
    for (const OptionsPageInfo& info : pageTable()) {
        // Only the node caption counts: "images" finds Images, but its heading "Image Profiles"
        // gives Setup.
        if (info.nodeCaption.toLower() == caption.toLower())
            return info.page;
    }
    return OptionsPage::Setup;
}

OptionsPage optionsPageFromIndex(int index)
{
    // With ten pages, 9 gives Notification, while 10 and -1 give Setup.
    return index >= 0 && index < kOptionsPageCount ? static_cast<OptionsPage>(index) : OptionsPage::Setup;
}

std::optional<int> helpArticleForContext(int helpContext)
{
    const auto found = helpArticles().constFind(helpContext);
    return found == helpArticles().constEnd() ? std::nullopt : std::optional<int>(*found);
}

QString optionsHelpAddress(OptionsPage page, const QString& portalAddress)
{
    // Setup has help context 3 and so opens article 16; Preferences has context 0, which is not in
    // the map, and opens the category page.
    const std::optional<int> article = helpArticleForContext(optionsPageInfo(page).helpContext);
    return article ? portalAddress + QStringLiteral("/support/kb/view/?kbarticle_id=") + QString::number(*article)
                   : portalAddress + QStringLiteral("/support/kb/?kbcategory_id=1");
}

std::unique_ptr<QStandardItemModel> buildOptionsPageTree(const QDomDocument& accountDocument)
{
    // With another root element, or none, panels stays null and every child is shown.
    const QDomElement panels = accountDocument.documentElement().tagName() == QStringLiteral("ACCOUNT")
                                   ? accountDocument.documentElement().firstChildElement(QStringLiteral("PANELS"))
                                   : QDomElement();
    auto tree = std::make_unique<QStandardItemModel>();
    for (int rootIndex = 0; rootIndex < static_cast<int>(kTree.size()); ++rootIndex) {
        QStandardItem* root = pageItem(kTree[rootIndex].root);
        int childIndex = 0;
        for (OptionsPage child : kTree[rootIndex].children) {
            if (panels.isNull() || !hiddenByServer(panels, rootIndex, childIndex))
                root->appendRow(pageItem(child));
            // Counted for hidden children too, so the paths keep to the full tree: with "0,0"
            // hidden, Images becomes the first row but is still tested as "0,1".
            ++childIndex;
        }
        tree->appendRow(root);
    }
    return tree;
}

QModelIndex findOptionsPage(const QStandardItemModel& tree, OptionsPage page)
{
    // The search starts at the first root and does not wrap, so it must begin there to cover the
    // whole tree; the recursive flag takes it into the children.
    const QModelIndexList found = tree.match(tree.index(0, 0), Qt::UserRole, static_cast<int>(page), 1,
                                             Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

bool removeOptionsPage(QStandardItemModel& tree, OptionsPage page)
{
    const QModelIndex node = findOptionsPage(tree, page);
    // Removing a root takes its children along: without Web Orders, Notification is gone as well.
    return node.isValid() && tree.removeRow(node.row(), node.parent());
}

}  // namespace qmx
