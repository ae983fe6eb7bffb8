#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qmx {

// The choice of which tables' cache tables a purge drops: a ticked list of table names. The
// purge dialog implements it; tests answer it.
class CachePurgeChooser {
public:
    virtual ~CachePurgeChooser() = default;

    // Appends an unticked entry.
    virtual void addTable(const QString& tableName) = 0;
    // Ticks (or clears) every entry.
    virtual void DoMassCheck(bool enabled) = 0;
    // Lets the user choose; true when the choice was confirmed with OK.
    virtual bool choose() = 0;
    // The names of the ticked entries, in list order.
    virtual QStringList checkedTables() const = 0;
};

// Makes the chooser of one purge.
using CachePurgeChooserFactory = std::function<std::unique_ptr<CachePurgeChooser>()>;

}  // namespace qmx
