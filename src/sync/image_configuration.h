#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

class ICartwireService;
class SyncRun;

// Where the image configuration is kept: the current sync profile's element of Profiles.XML
// (CONFIGURED and THUMBNAILS) and the profile's saved Tables.XML.
struct ImageConfigurationStore {
    std::function<QDomElement()> currentProfile;
    std::function<void(const QString& marker, int thumbnails)> setActiveImagesChecksum;
    // The path of the profile's Tables.XML.
    std::function<QString()> tablesPath;
};

// The image configuration check of a run: when the "ProductImages" profiles differ from what
// the store was last told, the store hears the product views, whether enlarged pictures are
// made and how many thumbnail profiles there are, and gets the table definitions.
class ImageConfigurationCheck {
public:
    ImageConfigurationCheck(SyncRun& run, ICartwireService& remote, const QDomDocument& tables,
                            ImageConfigurationStore store);

    // Failures are silent: the marker then stays as it was and the push is tried next run.
    void checkImageXmlChecksum();

private:
    SyncRun& m_run;
    ICartwireService& m_remote;
    const QDomDocument& m_tables;
    ImageConfigurationStore m_store;
};

}  // namespace qmx
