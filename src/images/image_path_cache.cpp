/*
 * Keeps resolved folders in a plain list that is searched from the front and emptied as a whole.
 */
#include "images/image_path_cache.h"

namespace qmx {

ImagePathCache::ImagePathCache(TDebugFunc debug) : m_debug(std::move(debug)) {}

std::optional<QString> ImagePathCache::GetCachedImagePath(const QString& key) const
{
    for (const auto& [cachedKey, folder] : m_entries) {
        if (cachedKey.compare(key, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return std::nullopt;
}

void ImagePathCache::SetCachedImagePath(const QString& key, const QString& folder)
{
    // Existing keys are not checked for, and the lookup returns the earliest match, so a key
    // should be added only after a miss.
    m_entries.append({key, folder});
    if (m_debug)
        m_debug(QStringLiteral("Caching path %1 with key %2").arg(folder, key));
}

void ImagePathCache::PurgeImageCachePath()
{
    if (m_debug)
        m_debug(QStringLiteral("NOTICE: ImagePathCache has been purged!"));
    m_entries.clear();
}

}  // namespace qmx
