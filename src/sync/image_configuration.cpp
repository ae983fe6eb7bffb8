/*
 * Compares the image profiles of the table definitions with the marker kept for the sync profile
 * and, when they differ, sends the new settings to the web store, stores the new marker and
 * uploads the saved table definitions, in that order.
 */
#include "sync/image_configuration.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "images/image_profile.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"

#include <QFile>

namespace qmx {

ImageConfigurationCheck::ImageConfigurationCheck(SyncRun& run, ICartwireService& remote, const QDomDocument& tables,
                                                 ImageConfigurationStore store)
    : m_run(run), m_remote(remote), m_tables(tables), m_store(std::move(store))
{
}

void ImageConfigurationCheck::checkImageXmlChecksum()
{
    // Without a "ProductImages" definition there are no image settings to compare, so the store is
    // left as it is.
    if (getTableDefinition(m_tables, QStringLiteral("ProductImages")).isNull())
        return;
    m_run.OverallStatus(QStringLiteral("Cleaning up"));
    m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Checking image status.."),
                       TUpdateMessageType::usInfo);
    const QDomElement profile = m_store.currentProfile ? m_store.currentProfile() : QDomElement();
    const QString configured = XMLAttribAsStringLiteral(profile, QStringLiteral("CONFIGURED"), QStringLiteral("0"));
    const qint64 thumbnails = XMLAttribAsInteger(profile, QStringLiteral("THUMBNAILS"), 0, -1, -1);
    const QString views = getImageXMLEnabledProductImages(m_tables);
    const int thumbnailCount = thumbnailProfileCount(m_tables);
    // A marker of "0" forces the push even when the views would compare equal. The thumbnail count
    // is compared separately because the view list alone would not show that it changed.
    if (configured != u"0" && configured == views && thumbnails == thumbnailCount)
        return;
    try {
        // The two arrays pair by position. A view list without a comma is sent as "0", so "1" goes
        // out as "0" while "1,2" goes out unchanged.
        m_remote.UpdateStoreConfig(
            ItemAryElement({QStringLiteral("AdditionalProductViews"), QStringLiteral("CachedEnlargedImages"),
                            QStringLiteral("CachedThumbnailCount")}),
            ItemAryElement({views.contains(QLatin1Char(',')) ? views : QStringLiteral("0"),
                            enlargedImagesCached(m_tables) ? QStringLiteral("1") : QStringLiteral("0"),
                            QString::number(thumbnailCount)}));
        // Reached only when the store took the settings without an exception; after a failed call
        // the old marker still differs and the next check pushes again.
        if (m_store.setActiveImagesChecksum)
            m_store.setActiveImagesChecksum(views, thumbnailCount);
        QFile tables(m_store.tablesPath ? m_store.tablesPath() : QString());
        if (tables.exists() && tables.open(QIODevice::ReadOnly))
            m_remote.UploadImage(QStringLiteral("imagexml"), ItemAryElement({QStringLiteral("images.xml")}),
                                 ImageData({tables.readAll()}));
    } catch (const std::exception&) {
        // Tried again at the next run, as the marker was not stored.
    }
}

}  // namespace qmx
