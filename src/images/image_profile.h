#pragma once

#include "images/image_resizer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

// One PROFILE element of an image table as the image pass reads it: every value within its
// bounds, so a missing MAXWIDTH or MAXHEIGHT means the smallest box side.
struct ImageProfile {
    static constexpr int kLowestWidth = 30;
    static constexpr int kHighestWidth = 2400;
    static constexpr int kLowestHeight = 30;
    static constexpr int kHighestHeight = 2100;
    static constexpr int kLowestCompression = 88;
    static constexpr int kHighestCompression = 95;

    QDomElement element;
    QString name;    // as stored
    QString prefix;  // lower case
    bool isDefault = false;
    bool enabled = true;
    int maxWidth = kLowestWidth;
    int maxHeight = kLowestHeight;
    int compression = kLowestCompression;
    bool resize = true;
    int filter = 0;
    bool autoCrop = true;
    bool watermarkEnabled = false;
    int watermarkLocation = 0;
    bool watermarkBlockMode = false;
    QString watermarkText;

    static ImageProfile read(const QDomElement& profile);

    // "default" for the empty prefix, "thumbnail" for "thumb", else the prefix.
    QString prefixName() const;
    // The prefix and "/" (the copy's folder on the web store); empty without a prefix.
    QString targetPrefix() const;
    // The prefix and "-" for log lines; empty without a prefix.
    QString logPrefix() const;
    // The profile's DIRECTORY child; null when there is none.
    QDomElement directory() const;
    // What the resizer is asked to make of a picture for this profile.
    ImageCopySettings copySettings() const;
};

// One profile as the profile editor shows it and writes it back: the editor's own defaults,
// and the compression without an upper bound, so a stored value is shown as it is.
struct ImageProfileFields {
    static inline const QString kDefaultWatermarkText = QStringLiteral("\u00A9 my company");

    QString name;
    QString prefix;
    bool isDefault = false;
    bool enabled = true;
    int maxWidth = 450;
    int maxHeight = 370;
    int compression = 88;
    bool resize = true;
    int filter = 5;
    bool autoCrop = false;
    // The folder shown; a changed folder makes the DIRECTORY a custom one.
    QString folder;
    bool folderChanged = false;
    bool watermarkEnabled = false;
    int watermarkLocation = 0;
    bool watermarkBlockMode = false;
    QString watermarkText = kDefaultWatermarkText;

    // The values of the element; a null element (a new profile) gives the defaults.
    static ImageProfileFields read(const QDomElement& profile);
    // Writes the values onto the element, creating its DIRECTORY and WATERMARK children when
    // missing. modifiedStamp marks a DIRECTORY whose folder changed ("yyyyMMdd").
    void write(QDomElement profile, const QString& modifiedStamp) const;
};

// The PROFILE children of the table's DEFINITION, in document order.
QList<QDomElement> imageProfileElements(const QDomElement& table);
// The number of profiles of the table; 1 when it has none (or no DEFINITION).
int GetImageProfileCount(const QDomElement& table);
// The items joined, each followed by ","; the last character goes when the text is longer
// than one character.
QString getCommaText(const QStringList& items);
// The names of the "ProductImages" profiles the store shows as product views: configurable,
// enabled, and neither thumbnails nor enlarged pictures; the one with the empty prefix first.
QString getImageXMLEnabledProductImages(const QDomDocument& tables);
// The "ProductImages" profiles whose prefix holds "thumb", without regard to case.
int thumbnailProfileCount(const QDomDocument& tables);
// Whether the "ProductImages" profile named "large" (any case) is enabled; false without one.
bool enlargedImagesCached(const QDomDocument& tables);

// The account's limit on the enabled profiles processed per picture: beyond the first
// maxCount, a profile goes only when the account option for its prefix name allows it.
class ImageProfileAllowance {
public:
    using AccountOption = std::function<bool(const QString& name)>;
    ImageProfileAllowance(int maxCount, AccountOption optionAllows);

    // Counts an enabled profile of the current picture and says whether it may be processed.
    bool allows(const ImageProfile& profile);
    // A new picture: counting starts again.
    void restart() { m_enabled = 0; }

private:
    int m_maxCount;
    AccountOption m_optionAllows;
    int m_enabled = 0;
};

}  // namespace qmx
