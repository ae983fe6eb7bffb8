#pragma once

#include <QString>
#include <functional>

namespace qmx::test {

// Runs the body in a forked child process in which no file can grow beyond limitBytes (a
// write past it fails with EFBIG, as on a full disk) and returns what the body returned: by
// convention empty when all went as expected, else what did not. A child that crashes or
// exits early gives a text saying so. The body must not use GoogleTest assertions (they
// would count in the child only).
QString runWithFileSizeLimit(qint64 limitBytes, const std::function<QString()>& body);

}  // namespace qmx::test
