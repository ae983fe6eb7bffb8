#pragma once

#include <QFlags>
#include <QStringList>

namespace qmx {

// What a synchronisation is asked to do.
enum class TSyncCommands {
    syncAuthenticate = 0x1,
    syncOrders = 0x2,
    syncTables = 0x4,
    syncImages = 0x8,
};
Q_DECLARE_FLAGS(TSyncCommandList, TSyncCommands)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSyncCommandList)

// Starts one run in the run window: the synchronisation control calls it, the run window
// implements it and reports the end of the run back to the control (SyncFinished).
class SyncRunStarter {
public:
    virtual ~SyncRunStarter() = default;
    // Creates the run window when there is none, shows it unless the program is minimised to
    // the tray, and starts the run with the commands, the ordered table names and the purpose.
    // The run-finished notice follows exactly once per call, also when the start fails.
    virtual void BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose) = 0;
    // Whether a run window exists now.
    virtual bool runWindowExists() const = 0;
};

}  // namespace qmx
