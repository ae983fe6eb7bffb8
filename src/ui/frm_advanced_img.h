#pragma once

#include "ui/image_profiles_page.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace qmx {

class ImageResizer;
class Prompts;

// What the profile dialog asks of the desktop.
struct AdvancedImgHooks {
    // An open-file dialog: title, start folder, filter; the chosen file or empty.
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> choosePicture;
    // A folder-browse dialog: title; the chosen folder or empty.
    std::function<QString(const QString& title)> browseFolder;
};

// The "Add/Edit Image Profile" dialog. OK closes only when the accept function has no
// refusal for the values, which is then shown.
class TfrmAdvancedImg : public QDialog {
    Q_OBJECT
public:
    using AcceptFunction = std::function<std::optional<ImageProfileRefusal>(const ImageProfileFields& values)>;

    static constexpr int kCompressionMinimum = 40;
    static constexpr int kCompressionMaximum = 92;
    static constexpr int kCompressionCeiling = 95;

    TfrmAdvancedImg(Prompts& prompts, const ImageResizer& resizer, AdvancedImgHooks hooks, AcceptFunction acceptValues,
                    QWidget* parent = nullptr);

    // Fills the dialog; changes made here do not count as configuration changes.
    void SetImgDetails(const ImageProfileEdit& edit, bool allowResize);
    // The values the controls hold.
    ImageProfileFields values() const;
    bool bImgConfigChanged() const { return m_configChanged; }
    bool bIsDefaultImageProfile() const { return m_isDefault; }

    void accept() override;
    void btnPreviewClick();
    void Button4Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void configChanged();
    void txtNameEdited(const QString& name);
    void applyEnabled();
    void applyWatermark();
    void browseFolder();

    Prompts& m_prompts;
    const ImageResizer& m_resizer;
    AdvancedImgHooks m_hooks;
    AcceptFunction m_accept;
    bool m_configChanged = false;
    bool m_isDefault = false;
    // No folder is chosen: the name and prefix stay disabled.
    bool m_locked = false;
    // The watermark position is kept, never shown.
    int m_watermarkLocation = 0;

    QTabWidget* pgcMain;
    QCheckBox* chkEnabled;
    QComboBox* cmbFilter;
    QLineEdit* txtName;
    QLabel* lblPrefix;
    QLineEdit* txtPrefix;
    QWidget* pnlFolder;
    QLineEdit* txtFolder;
    QPushButton* btnBrowse;
    QSpinBox* intWidth;
    QSpinBox* intHeight;
    QSlider* trkCompression;
    QCheckBox* chkResize;
    QCheckBox* chkAutoCrop;
    QCheckBox* chkWatermark;
    QGroupBox* grpWatermark;
    QLineEdit* txtWatermark;
    QCheckBox* chkBlockMode;
    QPushButton* btnPreview;
};

}  // namespace qmx
