#pragma once

#include "ui/frm_advanced_img.h"
#include "ui/image_profiles_page.h"

#include <QWidget>
#include <functional>

class QPushButton;
class QTreeWidget;

namespace qmx {

// The "Image Profiles" page: the profiles of the image table, with Add, Edit and Delete, and
// dragging a row onto another to reorder them.
class ImageProfilesPageWidget : public QWidget {
    Q_OBJECT
public:
    // Runs the profile dialog modally; tests replace it with one that answers at once.
    using RunDialog = std::function<int(TfrmAdvancedImg& dialog)>;

    ImageProfilesPageWidget(ImageProfilesPage& page, Prompts& prompts, const ImageResizer& resizer,
                            AdvancedImgHooks hooks, QWidget* parent = nullptr, RunDialog runDialog = {});

    QTreeWidget* list() const { return lstCopies; }

    void RefreshImageListing();
    // Add (no profile) and Edit (the selected one).
    void EditImageProfile(const QDomElement& profile, bool bAllowResize);
    void btnDeleteClick();
    // A drop of the selected row on the row at the point.
    void lstCopiesDragDrop(const QPoint& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDomElement selectedProfile() const;
    void lstCopiesSelectItem();

    ImageProfilesPage& m_page;
    Prompts& m_prompts;
    const ImageResizer& m_resizer;
    AdvancedImgHooks m_hooks;
    RunDialog m_runDialog;
    QTreeWidget* lstCopies;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
};

}  // namespace qmx
