#pragma once

#include <QDomElement>

namespace qmx {

// Whatever makes sure a table definition's checksum cache table exists; the sync SQL needs
// the table before every statement it builds.
class CacheTableCreator {
public:
    virtual ~CacheTableCreator() = default;

    // True when the cache table exists afterwards.
    virtual bool CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate) = 0;
};

}  // namespace qmx
