/*
 * Lets the user pick a picture file, runs it through the resizer with a profile's watermark
 * settings and shows the result in a small window. previewPicture drives the whole path: file
 * choice, reading, resizing, decoding, caption, then display through the caller's callback or a
 * modal exec. The window keeps the QImage beside the label's pixmap, because the size check and
 * the caption need its dimensions. The picture has to be set before the window is shown, since the
 * small-size warning runs from the show event.
 */
#include "ui/frm_picture_preview.h"

#include "images/image_resizer.h"
#include "platform/prompts.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

namespace qmx {

TfrmPicturePreview::TfrmPicturePreview(Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_prompts(prompts)
{
    setWindowTitle(QStringLiteral("Picture Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setFixedSize(kAreaWidth, kAreaHeight);
    // A QLabel has no clicked signal, so the dialog watches the label's mouse events in
    // eventFilter.
    m_image->installEventFilter(this);
    layout->addWidget(m_image);
    // The dialog takes its size from the layout, so resizing the label in setPicture resizes the
    // window too.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmPicturePreview::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_image->setPixmap(QPixmap::fromImage(picture));
    m_image->setFixedSize(picture.isNull() ? QSize(kAreaWidth, kAreaHeight) : picture.size());
}

void TfrmPicturePreview::FormShow()
{
    // Both sides must be small: 140 x 40 warns, 140 x 60 does not. A null image has size 0 x 0 and
    // would pass both tests, hence the separate check.
    if (!m_picture.isNull() && m_picture.width() < 150 && m_picture.height() < 50)
        m_prompts.message(PromptKind::Information, QStringLiteral("Information"),
                          QStringLiteral("The dimensions of this image seem quite small - the watermark may not "
                                         "appear correctly on this image due to the size limitations"));
}

void TfrmPicturePreview::Image1Click()
{
    close();
}

void TfrmPicturePreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TfrmPicturePreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_image && event->type() == QEvent::MouseButtonRelease) {
        Image1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void previewPicture(Prompts& prompts, const ImageResizer& resizer, const PicturePreviewRequest& request,
                    const std::function<QString(const QString&, const QString&, const QString&)>& chooseFile,
                    QWidget* parent, const std::function<void(TfrmPicturePreview&)>& show)
{
    const QString file = chooseFile(QStringLiteral("Select Picture"), request.startFolder,
                                    QStringLiteral("All Supported Formats (*.jpg *.gif *.bmp);;BMP-Format (*.bmp);;"
                                                   "JPEG Image File (*.jpg);;GIF-Format (*.gif)"));
    if (file.isEmpty())
        return;
    TfrmPicturePreview preview(prompts, parent);
    QFile picture(file);
    // A file that cannot be opened gives an empty array, which skips the resizer below and leaves
    // the preview without a picture.
    QByteArray data = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
    ImageCopySettings settings;
    settings.MaxWidth = TfrmPicturePreview::kAreaWidth;
    settings.MaxHeight = TfrmPicturePreview::kAreaHeight;
    settings.Compression = 85;
    settings.Resized = true;
    settings.bWaterMarkEnabled = true;
    settings.sWatermarkText = request.watermarkText;
    settings.bWatermarkBlockMode = request.watermarkBlockMode;
    // The buffer is decoded as JPEG even when a GIF or BMP was chosen, so this relies on
    // ResizeImage leaving JPEG bytes in data when it succeeds.
    if (!data.isEmpty() && resizer.ResizeImage(data, file, settings))
        preview.setPicture(QImage::fromData(data, "JPEG"));
    const QSize shown = preview.picture().isNull()
                            ? QSize(TfrmPicturePreview::kAreaWidth, TfrmPicturePreview::kAreaHeight)
                            : preview.picture().size();
    preview.setWindowTitle(QStringLiteral("Preview - %1x%2").arg(shown.width()).arg(shown.height()));
    if (show)
        show(preview);
    else
        preview.exec();
}

}  // namespace qmx
