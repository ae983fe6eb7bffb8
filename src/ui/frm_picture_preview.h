#pragma once

#include <QDialog>
#include <QImage>
#include <functional>

class QLabel;

namespace qmx {

class ImageResizer;
class Prompts;

// "Picture Preview": one centred picture, sized to it (585 x 417 when there is none); a click
// on the picture closes the window. Stays on top.
class TfrmPicturePreview : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 585;
    static constexpr int kAreaHeight = 417;

    TfrmPicturePreview(Prompts& prompts, QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // The picture shown; null when none is.
    const QImage& picture() const { return m_picture; }

    // Warns of a picture too small for a watermark.
    void FormShow();
    void Image1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Prompts& m_prompts;
    QLabel* m_image;
    QImage m_picture;
};

// What the image-profile dialog's Preview shows: a picture file shrunk into the preview area
// with the profile's watermark.
struct PicturePreviewRequest {
    QString startFolder;
    QString watermarkText;
    bool watermarkBlockMode = false;
};

// The Preview button: asks for a picture file, and shows it as the profile would make it. A
// picture that cannot be made shows an empty window (the reason is in the user log).
// chooseFile gets the title, the start folder and the filter, and gives the chosen file or
// empty.
void previewPicture(Prompts& prompts, const ImageResizer& resizer, const PicturePreviewRequest& request,
                    const std::function<QString(const QString& title, const QString& folder, const QString& filter)>&
                        chooseFile,
                    QWidget* parent, const std::function<void(TfrmPicturePreview&)>& show = {});

}  // namespace qmx
