/*
 * Lets the user edit one image profile on two tabs, one for the profile itself and one for post
 * processing. The constructor builds and connects the controls, SetImgDetails fills them, and
 * values reads them back when accept offers them to the caller's function, which can refuse and so
 * keep the dialog open. What has no control of its own, such as the default flag and the watermark
 * position, travels in members. Change tracking counts only signals that arrive while the dialog
 * is visible, so SetImgDetails has to run before the dialog is shown.
 */
#include "ui/frm_advanced_img.h"

#include "common/xml_helpers.h"
#include "images/image_directory.h"
#include "platform/known_folders.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "ui/frm_picture_preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qmx {
namespace {

// Returns the pointer it was given, with its type intact, so that a widget can be created, named
// and assigned in one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The position in this list is the filter number kept in the profile: SetImgDetails selects by it
// and values returns it, so "Blur" is 2. Reordering or inserting entries would change the meaning
// of existing profiles.
const QStringList kFilterNames{
    QStringLiteral("Do Nothing"), QStringLiteral("Anti Alias"), QStringLiteral("Blur"),  QStringLiteral("Blur More"),
    QStringLiteral("Sharpen"),    QStringLiteral("Sharpen More"), QStringLiteral("Hi Pass"), QStringLiteral("Emboss"),
    QStringLiteral("Engrave"),    QStringLiteral("Line"),       QStringLiteral("Edges"), QStringLiteral("Sculpture")};

// Names and prefixes become folder and file names on the web store. Editing keys type no
// character, although X11 gives Delete the text 0x7f.
bool acceptedNameKey(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Delete)
        return true;
    const QString text = event.text();
    // Keys without text, such as the arrows and Shift, pass. A text of several characters is
    // refused, since the test below looks at a single code.
    if (text.size() != 1)
        return text.isEmpty();
    const char16_t code = text.front().unicode();
    // The numeric range runs from 'A' (65) to 'z' (122). An underscore (95) therefore passes,
    // while a hyphen (45) and a full stop (46) do not.
    return code == u'\b' || code == u'\t' || code == u' ' || (code >= u'0' && code <= u'9')
           || (code >= 65 && code <= 122);
}

}  // namespace

// Most controls are created without a parent. They become children of the dialog, and are freed
// with it, when their layouts and tab pages are put together.
TfrmAdvancedImg::TfrmAdvancedImg(Prompts& prompts, const ImageResizer& resizer, AdvancedImgHooks hooks,
                                 AcceptFunction acceptValues, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_resizer(resizer), m_hooks(std::move(hooks)), m_accept(std::move(acceptValues))
{
    setObjectName(QStringLiteral("frmAdvancedImg"));
    pgcMain = named(new QTabWidget, "pgcMain");

    auto* profilePage = new QWidget;
    auto* profileForm = new QFormLayout(profilePage);
    chkEnabled = named(new QCheckBox(QStringLiteral("Enabled")), "chkEnabled");
    txtName = named(new QLineEdit, "txtName");
    lblPrefix = named(new QLabel(QStringLiteral("Prefix:")), "lblPrefix");
    txtPrefix = named(new QLineEdit, "txtPrefix");
    intWidth = named(new QSpinBox, "intWidth");
    intHeight = named(new QSpinBox, "intHeight");
    // A QSpinBox stops at 99 by default and would cut larger picture sizes down to that.
    for (QSpinBox* side : {intWidth, intHeight})
        side->setRange(0, 99999);
    trkCompression = named(new QSlider(Qt::Horizontal), "trkCompression");
    trkCompression->setRange(kCompressionMinimum, kCompressionMaximum);
    chkResize = named(new QCheckBox(QStringLiteral("Resize images")), "chkResize");
    pnlFolder = named(new QWidget, "pnlFolder");
    auto* folderLayout = new QVBoxLayout(pnlFolder);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->addWidget(
        new QLabel(QStringLiteral("Qmx Sync will look for images for this profile in the following directory:")));
    auto* folderRow = new QHBoxLayout;
    txtFolder = named(new QLineEdit, "txtFolder");
    // The user cannot type a path, so a newly chosen folder comes through browseFolder, which
    // checks that it exists.
    txtFolder->setReadOnly(true);
    btnBrowse = named(new QPushButton(QStringLiteral("...")), "btnBrowse");
    folderRow->addWidget(txtFolder);
    folderRow->addWidget(btnBrowse);
    folderLayout->addLayout(folderRow);
    profileForm->addRow(chkEnabled);
    profileForm->addRow(QStringLiteral("Name:"), txtName);
    profileForm->addRow(lblPrefix, txtPrefix);
    profileForm->addRow(QStringLiteral("Maximum width:"), intWidth);
    profileForm->addRow(QStringLiteral("Maximum height:"), intHeight);
    profileForm->addRow(QStringLiteral("Compression:"), trkCompression);
    profileForm->addRow(chkResize);
    profileForm->addRow(pnlFolder);
    pgcMain->addTab(profilePage, QStringLiteral("Image Profile"));

    auto* postPage = new QWidget;
    auto* postLayout = new QVBoxLayout(postPage);
    cmbFilter = named(new QComboBox, "cmbFilter");
    cmbFilter->addItems(kFilterNames);
    chkAutoCrop = named(new QCheckBox(QStringLiteral("Automatically crop whitespace")), "chkAutoCrop");
    chkWatermark = named(new QCheckBox(QStringLiteral("Watermark images")), "chkWatermark");
    grpWatermark = named(new QGroupBox(QStringLiteral("Automatic Watermarking")), "grpWatermark");
    auto* watermarkLayout = new QFormLayout(grpWatermark);
    txtWatermark = named(new QLineEdit, "txtWatermark");
    chkBlockMode = named(new QCheckBox(QStringLiteral("Opaque background")), "chkBlockMode");
    btnPreview = named(new QPushButton(QStringLiteral("Preview")), "btnPreview");
    watermarkLayout->addRow(QStringLiteral("Text:"), txtWatermark);
    watermarkLayout->addRow(chkBlockMode);
    watermarkLayout->addRow(btnPreview);
    postLayout->addWidget(new QLabel(QStringLiteral("Filter:")));
    postLayout->addWidget(cmbFilter);
    postLayout->addWidget(chkAutoCrop);
    postLayout->addWidget(chkWatermark);
    postLayout->addWidget(grpWatermark);
    postLayout->addStretch();
    pgcMain->addTab(postPage, QStringLiteral("Post Processing"));

    auto* buttons = new QDialogButtonBox;
    named(buttons->addButton(QDialogButtonBox::Ok), "btnOK");
    named(buttons->addButton(QDialogButtonBox::Cancel), "btnCancel");
    QPushButton* help = named(buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole), "Button4");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgcMain);
    layout->addWidget(buttons);

    for (QLineEdit* field : {txtName, txtPrefix})
        field->installEventFilter(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmAdvancedImg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmAdvancedImg::reject);
    connect(help, &QPushButton::clicked, this, &TfrmAdvancedImg::Button4Click);
    connect(btnPreview, &QPushButton::clicked, this, &TfrmAdvancedImg::btnPreviewClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmAdvancedImg::browseFolder);
    connect(txtName, &QLineEdit::textEdited, this, &TfrmAdvancedImg::txtNameEdited);
    // textEdited fires for the user's typing and not for setText, so writing the lower-case text
    // back does not call this handler again.
    connect(txtPrefix, &QLineEdit::textEdited, this, [this](const QString& text) { txtPrefix->setText(text.toLower()); });
    // textChanged also fires for setText, so a prefix derived from an edited name counts as a
    // configuration change too.
    connect(txtPrefix, &QLineEdit::textChanged, this, &TfrmAdvancedImg::configChanged);
    for (QSpinBox* side : {intWidth, intHeight})
        connect(side, &QSpinBox::valueChanged, this, &TfrmAdvancedImg::configChanged);
    connect(cmbFilter, &QComboBox::currentIndexChanged, this, &TfrmAdvancedImg::configChanged);
    for (QCheckBox* box : {chkBlockMode, chkResize, chkWatermark})
        connect(box, &QCheckBox::toggled, this, &TfrmAdvancedImg::configChanged);
    connect(chkWatermark, &QCheckBox::toggled, this, &TfrmAdvancedImg::applyWatermark);
    connect(chkEnabled, &QCheckBox::toggled, this, &TfrmAdvancedImg::applyEnabled);
    connect(trkCompression, &QSlider::valueChanged, this, [this](int position) {
        trkCompression->setToolTip(QStringLiteral("Compression: %1").arg(position));
        configChanged();
    });
}

void TfrmAdvancedImg::SetImgDetails(const ImageProfileEdit& edit, bool allowResize)
{
    const ImageProfileFields& f = edit.fields;
    setWindowTitle(edit.isNew ? QStringLiteral("Add Image Profile") : QStringLiteral("Edit Image Profile"));
    m_isDefault = f.isDefault;
    m_locked = edit.folderHidden;
    // A new profile counts as changed from the start, even if the user accepts it without touching
    // a control.
    m_configChanged = edit.isNew;
    m_watermarkLocation = f.watermarkLocation;
    chkEnabled->setChecked(f.enabled);
    cmbFilter->setCurrentIndex(f.filter);
    txtName->setText(f.name);
    txtPrefix->setText(f.prefix);
    txtFolder->setText(f.folder);
    intWidth->setValue(f.maxWidth);
    intHeight->setValue(f.maxHeight);
    // The slider clamps to its range, so a stored 94 would silently become 92. For 93 to 95 the
    // maximum is raised to 95 first, and 94 stays 94. A stored 97 does not raise it and is
    // clamped, and a stored 30 becomes 40.
    if (f.compression > trkCompression->maximum() && f.compression <= kCompressionCeiling)
        trkCompression->setMaximum(kCompressionCeiling);
    trkCompression->setValue(f.compression);
    chkWatermark->setChecked(f.watermarkEnabled);
    txtWatermark->setText(f.watermarkText);
    chkBlockMode->setChecked(f.watermarkBlockMode);
    chkAutoCrop->setChecked(f.autoCrop);
    chkResize->setChecked(f.resize);
    // applyEnabled leaves this box alone, so the caller's permission still holds when the profile
    // is switched on or off.
    chkResize->setEnabled(allowResize);
    pnlFolder->setVisible(!edit.folderHidden);
    lblPrefix->setVisible(!f.isDefault);
    txtPrefix->setVisible(!f.isDefault);
    chkEnabled->setEnabled(!f.isDefault);
    pgcMain->setCurrentIndex(0);
    // Both are called directly because toggled fires only when a box changes state. Filling a
    // fresh dialog with a switched-off profile sends no signal, and the controls would stay
    // enabled and the watermark group visible. The call also brings m_locked into effect.
    applyEnabled();
    applyWatermark();
}

// Disabled and hidden controls are read as well, so a switched-off profile keeps its sizes and a
// hidden watermark text is not lost. The default flag and watermark position come from the members
// that SetImgDetails filled.
ImageProfileFields TfrmAdvancedImg::values() const
{
    ImageProfileFields f;
    f.name = txtName->text();
    f.prefix = txtPrefix->text();
    f.isDefault = m_isDefault;
    f.enabled = chkEnabled->isChecked();
    f.maxWidth = intWidth->value();
    f.maxHeight = intHeight->value();
    f.compression = trkCompression->value();
    f.resize = chkResize->isChecked();
    f.filter = cmbFilter->currentIndex();
    f.autoCrop = chkAutoCrop->isChecked();
    f.folder = txtFolder->text();
    f.watermarkEnabled = chkWatermark->isChecked();
    f.watermarkLocation = m_watermarkLocation;
    f.watermarkBlockMode = chkBlockMode->isChecked();
    f.watermarkText = txtWatermark->text();
    return f;
}

// Replaces the plain closing of QDialog: after a refusal the base class is not called, so the
// dialog stays open with the input intact.
void TfrmAdvancedImg::accept()
{
    if (const std::optional<ImageProfileRefusal> refusal = m_accept(values())) {
        m_prompts.message(PromptKind::Question, refusal->caption, refusal->text);
        return;
    }
    QDialog::accept();
}

void TfrmAdvancedImg::btnPreviewClick()
{
    // Takes the folder, text and background setting from the controls as they stand, so a
    // watermark can be tried out before OK.
    previewPicture(m_prompts, m_resizer, {txtFolder->text(), txtWatermark->text(), chkBlockMode->isChecked()},
                   m_hooks.choosePicture, this);
}

void TfrmAdvancedImg::Button4Click()
{
    shellOpen(QDir(programFolder()).filePath(QStringLiteral("QmxSync.chm")));
}

bool TfrmAdvancedImg::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key before the field sees it. The filter is installed on the
    // name and prefix fields alone, so watched needs no test, and the type check comes first
    // because the cast is valid only for key events.
    if (event->type() == QEvent::KeyPress && !acceptedNameKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Runs at each repaint, after SetImgDetails may have disabled the box. Enabling it asks for
// another repaint, but by then the condition is false, so this does not loop.
void TfrmAdvancedImg::paintEvent(QPaintEvent* event)
{
    // A default or locked profile that is switched off can still be switched on again.
    if (!chkEnabled->isEnabled() && !chkEnabled->isChecked())
        chkEnabled->setEnabled(true);
    QDialog::paintEvent(event);
}

void TfrmAdvancedImg::configChanged()
{
    // Filling the dialog is no change.
    if (isVisible())
        m_configChanged = true;
}

// The prefix follows the name as it is typed: "Large" gives "large". A prefix entered by hand is
// replaced at the next edit of the name. The default profile is left out, as its prefix is hidden.
void TfrmAdvancedImg::txtNameEdited(const QString& name)
{
    if (isVisible() && !m_isDefault)
        txtPrefix->setText(trimBlanks(name.toLower()));
}

// The lock outranks the check box. The prefix needs an enabled and unlocked profile, while the
// name needs only an unlocked one and so can be edited in a profile that is switched off.
void TfrmAdvancedImg::applyEnabled()
{
    const bool enabled = chkEnabled->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{trkCompression, intWidth, intHeight, txtFolder, cmbFilter})
        control->setEnabled(enabled);
    txtPrefix->setEnabled(enabled && !m_locked);
    txtName->setEnabled(!m_locked);
}

// Only the access to the watermark controls changes; their contents stay and are there again when
// the box is ticked once more.
void TfrmAdvancedImg::applyWatermark()
{
    const bool on = chkWatermark->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{txtWatermark, chkBlockMode, btnPreview})
        control->setEnabled(on);
    grpWatermark->setVisible(on);
}

void TfrmAdvancedImg::browseFolder()
{
    const QString folder = m_hooks.browseFolder(QStringLiteral("Select item images directory"));
    // The test for empty is needed by itself: QDir takes an empty path as the working directory,
    // so a cancelled dialog would pass the exists check. In both cases the old folder stays.
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    txtFolder->setText(withTrailingSeparator(folder));
}

}  // namespace qmx
