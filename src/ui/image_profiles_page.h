#pragma once

#include "images/image_profile.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace qmx {

class Prompts;

// What the image-profile page needs from the main window. Every change is saved at once.
struct ImageProfilesEnvironment {
    // The table definitions, shared with the main window.
    QDomDocument tables;
    Prompts& prompts;
    // The folder the profile's pictures come from, with its trailing separator.
    std::function<QString(const QDomElement& profile)> resolveFolder;
    // Saves Tables.XML without a stamp and with a backup.
    std::function<void()> saveTables;
    std::function<void(const QString& marker, int thumbnailCount)> setActiveImagesChecksum;
    // Drops the cache table of the named table definition (it logs the outcome).
    std::function<bool(const QString& tableName)> emptyTable;
    std::function<QDate()> today;
};

// One listed profile.
struct ImageProfileRow {
    QDomElement profile;
    QString name;
    QString prefix;
    int maxWidth = 0;
    int maxHeight = 0;
    QString folderName;  // the last folder of the resolved folder
    bool enabled = true;
};

// A profile open in the profile dialog: what it was opened with, so OK can tell what changed.
struct ImageProfileEdit {
    QDomElement profile;
    bool isNew = false;
    // Pictures come from the database or straight from file paths: no folder is chosen, and
    // the name and prefix stay as they are.
    bool folderHidden = false;
    ImageProfileFields fields;  // fields.folder is the resolved folder shown
};

// A refusal of the values a profile dialog offers.
struct ImageProfileRefusal {
    QString caption;
    QString text;
};

// The "Image Profiles" page without its widgets: lists, adds, edits, deletes and reorders the
// PROFILE elements of the "ProductImages" table.
class ImageProfilesPage {
public:
    explicit ImageProfilesPage(ImageProfilesEnvironment environment);

    // The listed profiles: configurable ones of type "STANDARD", in document order.
    QList<ImageProfileRow> RefreshImageListing() const;
    // Whether Add is offered for these rows.
    bool addEnabled(const QList<ImageProfileRow>& rows) const;
    // The "ProductImages" table maps the remote field "productimage_data".
    bool imagesComeFromDatabase() const;

    // Asks and deletes; false when nothing was deleted.
    bool btnDeleteClick(const QDomElement& profile);
    // Moves the source profile before the target one; false when nothing moved.
    bool moveProfile(const QDomElement& source, const QDomElement& target);
    void PurgeImageCache();

    // A new profile appended to the table's DEFINITION; nullopt without one.
    std::optional<ImageProfileEdit> beginAdd();
    ImageProfileEdit beginEdit(const QDomElement& profile);
    // Why the values cannot be taken; nullopt when they can.
    std::optional<ImageProfileRefusal> refusal(const ImageProfileEdit& edit, const ImageProfileFields& values) const;
    // Writes the values, resets the image marker and saves; purges the image caches when the
    // dialog says the configuration changed.
    void commit(const ImageProfileEdit& edit, ImageProfileFields values, bool configChanged);
    // Takes a new profile out again.
    void cancel(const ImageProfileEdit& edit);

private:
    QDomElement imageTable() const;
    ImageProfileEdit prepare(QDomElement profile, bool isNew);
    void saveChange();

    ImageProfilesEnvironment m_env;
};

}  // namespace qmx
