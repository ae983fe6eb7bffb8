#include "sync/sync_timer.h"

namespace qmx {

QtSyncTimer::QtSyncTimer()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_handler)
            m_handler();
    });
}

void QtSyncTimer::setTickHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
}

}  // namespace qmx
