#pragma once

#include "sync/sync_run.h"

#include <QStringList>

namespace qmx::test {

// A run window that keeps its main lines.
class MainLineView : public SyncRunView {
public:
    void showStatus(TUpdateLabelType target, const QString& text, bool) override
    {
        if (target == TUpdateLabelType::usMainLabel)
            mainLines.append(text);
    }
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    void startCloseTimer() override {}

    QStringList mainLines;
};

}  // namespace qmx::test
