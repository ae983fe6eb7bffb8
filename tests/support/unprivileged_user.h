#pragma once

#include <functional>

namespace qmx::test {

// Runs the step as an unprivileged user, so that file permissions bind it: in a forked child
// that drops to "nobody" when this process is root (as in CI), else here. True when the step
// returned true; false also when the child died or did not end within a minute.
bool asUnprivilegedUser(const std::function<bool()>& step);

}  // namespace qmx::test
