/*
 * Shows the image profiles as rows of a list and passes adding, editing, deleting and reordering
 * on to an ImageProfilesPage, which holds the rules. The widget keeps no profile data of its own
 * beyond the element stored in each row. After a change the whole list is rebuilt from the page by
 * RefreshImageListing, which also drops the selection and sets the buttons again. An edit runs as
 * begin, dialog, then commit or cancel.
 */
#include "ui/frm_image_profiles.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qmx {
namespace {

// Column 0 of a row carries its QDomElement under this role. A QDomElement is a handle to a shared
// node, so the copy read back still refers to the node in the document.
constexpr int kProfileRole = Qt::UserRole;

}  // namespace

ImageProfilesPageWidget::ImageProfilesPageWidget(ImageProfilesPage& page, Prompts& prompts, const ImageResizer& resizer,
                                                 AdvancedImgHooks hooks, QWidget* parent, RunDialog runDialog)
    : QWidget(parent),
      m_page(page),
      m_prompts(prompts),
      m_resizer(resizer),
      m_hooks(std::move(hooks)),
      m_runDialog(runDialog ? std::move(runDialog) : RunDialog([](TfrmAdvancedImg& dialog) {
          // Used when the caller gives no RunDialog; exec blocks and returns the code that
          // EditImageProfile compares with Accepted.
          dialog.raise();
          return dialog.exec();
      }))
{
    lstCopies = new QTreeWidget;
    lstCopies->setObjectName(QStringLiteral("lstCopies"));
    lstCopies->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Prefix"), QStringLiteral("Width"),
                                QStringLiteral("Height"), QStringLiteral("Folder")});
    lstCopies->setRootIsDecorated(false);
    lstCopies->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCopies->setDragDropMode(QAbstractItemView::DragDrop);
    // Drag and drop events of an item view arrive at its viewport, so the filter is set there and
    // not on the list.
    lstCopies->viewport()->installEventFilter(this);
    // No folder applies to pictures read from the database.
    if (m_page.imagesComeFromDatabase())
        lstCopies->header()->resizeSection(4, 0);
    btnAdd = new QPushButton(QStringLiteral("Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = new QPushButton(QStringLiteral("Edit"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("Delete"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstCopies);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, [this] { EditImageProfile({}, false); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditImageProfile(selectedProfile(), false); });
    connect(btnDelete, &QPushButton::clicked, this, &ImageProfilesPageWidget::btnDeleteClick);
    connect(lstCopies, &QTreeWidget::itemSelectionChanged, this, &ImageProfilesPageWidget::lstCopiesSelectItem);
    connect(lstCopies, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click does not pass through the button, so its enabled state is checked here.
        if (btnEdit->isEnabled())
            EditImageProfile(selectedProfile(), false);
    });
    RefreshImageListing();
}

void ImageProfilesPageWidget::RefreshImageListing()
{
    lstCopies->setUpdatesEnabled(false);
    lstCopies->clear();
    const QList<ImageProfileRow> rows = m_page.RefreshImageListing();
    for (const ImageProfileRow& row : rows) {
        auto* item = new QTreeWidgetItem(
            lstCopies, {row.name, row.prefix, QString::number(row.maxWidth), QString::number(row.maxHeight), row.folderName});
        item->setIcon(0, style()->standardIcon(row.enabled ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
        item->setData(0, kProfileRole, QVariant::fromValue(row.profile));
    }
    lstCopies->setUpdatesEnabled(true);
    btnAdd->setEnabled(m_page.addEnabled(rows));
    // The first fill changes no selection and so sends no signal; this call sets Edit and Delete
    // for a list with nothing selected.
    lstCopiesSelectItem();
}

QDomElement ImageProfilesPageWidget::selectedProfile() const
{
    // Single selection mode leaves at most one entry here; with none the caller gets a null
    // element.
    const QList<QTreeWidgetItem*> selected = lstCopies->selectedItems();
    return selected.isEmpty() ? QDomElement() : selected.front()->data(0, kProfileRole).value<QDomElement>();
}

void ImageProfilesPageWidget::lstCopiesSelectItem()
{
    const QDomElement profile = selectedProfile();
    btnEdit->setEnabled(!profile.isNull());
    // The null test comes first, so the fields are read from a real element. A default profile can
    // be edited but not deleted.
    btnDelete->setEnabled(!profile.isNull() && !ImageProfileFields::read(profile).isDefault);
}

void ImageProfilesPageWidget::EditImageProfile(const QDomElement& profile, bool bAllowResize)
{
    // A null profile means a new one. If the page returns no edit, the method ends with the list
    // unchanged.
    std::optional<ImageProfileEdit> edit = profile.isNull() ? m_page.beginAdd() : m_page.beginEdit(profile);
    if (!edit)
        return;
    // The callback holds edit by reference to check values while the dialog is open, so edit must
    // be declared before the dialog and outlive it.
    TfrmAdvancedImg dialog(m_prompts, m_resizer, m_hooks,
                           [this, &edit](const ImageProfileFields& values) { return m_page.refusal(*edit, values); }, this);
    dialog.SetImgDetails(*edit, bAllowResize);
    // An edit that was begun ends in exactly one of commit or cancel, and the list is refilled
    // after either.
    if (m_runDialog(dialog) == QDialog::Accepted)
        m_page.commit(*edit, dialog.values(), dialog.bImgConfigChanged());
    else
        m_page.cancel(*edit);
    RefreshImageListing();
}

void ImageProfilesPageWidget::btnDeleteClick()
{
    const QDomElement profile = selectedProfile();
    if (!profile.isNull() && m_page.btnDeleteClick(profile))
        RefreshImageListing();
}

void ImageProfilesPageWidget::lstCopiesDragDrop(const QPoint& point)
{
    // A drop on empty space has no target and moves nothing. The dragged row is taken to be the
    // selected one.
    const QTreeWidgetItem* target = lstCopies->itemAt(point);
    if (target && m_page.moveProfile(selectedProfile(), target->data(0, kProfileRole).value<QDomElement>()))
        RefreshImageListing();
}

bool ImageProfilesPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstCopies->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The enter and move events both derive from QDropEvent, so one cast serves for both.
            // Returning true keeps the list from judging the drop itself.
            static_cast<QDropEvent*>(event)->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            lstCopiesDragDrop(drop->position().toPoint());
            // The document's order is the list's: the list is refilled, never moved by itself.
            drop->setDropAction(Qt::IgnoreAction);
            // Plain accept keeps the IgnoreAction just set, while acceptProposedAction would put
            // the proposed action back. After a drag that ends as a move, the item view removes
            // the dragged row itself.
            drop->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qmx
