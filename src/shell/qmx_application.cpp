#include "shell/qmx_application.h"

#include <cstdio>

namespace qmx {

QmxApplication::QmxApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QmxApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        try {
            if (m_handler) {
                m_handler(e);
                return false;
            }
        } catch (const std::exception& inner) {
            std::fprintf(stderr, "Exception while reporting an exception: %s\n", inner.what());
        }
        std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
    }
    return false;
}

}  // namespace qmx
