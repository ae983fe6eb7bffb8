#pragma once

#include "images/debug_func.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace qmx {

// Resolved image folders by directory key, kept until the next synchronisation starts or the
// settings are reloaded, so registry and configuration changes take effect at the next run.
// Keys are looked up without regard to case, as the folders they stand for.
class ImagePathCache {
public:
    explicit ImagePathCache(TDebugFunc debug);

    // The cached folder (which may be empty), or nothing when the key is not cached.
    std::optional<QString> GetCachedImagePath(const QString& key) const;
    void SetCachedImagePath(const QString& key, const QString& folder);
    void PurgeImageCachePath();

private:
    TDebugFunc m_debug;
    QList<QPair<QString, QString>> m_entries;  // key, folder; in the order they were cached
};

}  // namespace qmx
