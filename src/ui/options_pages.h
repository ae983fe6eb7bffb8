#pragma once

#include <QDomDocument>
#include <QString>
#include <memory>
#include <optional>

class QStandardItemModel;
class QModelIndex;

namespace qmx {

// The pages of the options dialog, in the order of its page tree; the number is the page
// index stored as LastPage.
enum class OptionsPage {
    Setup,
    Preferences,
    Images,
    FollowUpEmails,
    SyncSettings,
    Advanced,
    Customers,
    FieldMappings,
    WebOrders,
    Notification,
};
inline constexpr int kOptionsPageCount = 10;

struct OptionsPageInfo {
    OptionsPage page;
    QString nodeCaption;  // the tree node
    QString pageCaption;  // the heading; "%s Setup" takes the application's name
    int helpContext;
};

const OptionsPageInfo& optionsPageInfo(OptionsPage page);
// The page a tree node's caption selects (compared lower-cased); Setup for any other caption.
OptionsPage optionsPageForCaption(const QString& caption);
// Page indexes outside the tree give Setup.
OptionsPage optionsPageFromIndex(int index);

// The support article a help context opens; none for contexts without one (the knowledge
// base's category page is opened instead).
std::optional<int> helpArticleForContext(int helpContext);
// The address the Help button opens for the page, below the support portal's address.
QString optionsHelpAddress(OptionsPage page, const QString& portalAddress);

// The page tree: roots and their children as in OptionsPage, each item holding its page in
// Qt::UserRole. A child is left out when the account document has, under ACCOUNT/PANELS, a
// PANEL whose PATH is "<root index>,<child index>" of the full tree and whose STATE (default 1)
// is 0. Roots are never left out.
std::unique_ptr<QStandardItemModel> buildOptionsPageTree(const QDomDocument& accountDocument);
// Removes the node of the page, wherever it is; false when the tree has none.
bool removeOptionsPage(QStandardItemModel& tree, OptionsPage page);
// The node showing the page; invalid when the tree has none.
QModelIndex findOptionsPage(const QStandardItemModel& tree, OptionsPage page);

}  // namespace qmx
