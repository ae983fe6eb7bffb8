#pragma once

#include "platform/registry.h"

#include <QString>

namespace qmx::test {

// For a test that removes the embedded POS mirror between two starts of the program: the next
// start is a first start again, not one that finds the mirror it worked on gone.
inline void forgetWorkedPosFile()
{
    RegistryKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\Qmx Sync"))
        .deleteValue(QStringLiteral("DatabaseFile"));
}

}  // namespace qmx::test
