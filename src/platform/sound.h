#pragma once

#include <QString>

namespace qmx {

// Plays a wave file without waiting for it to end. Where the system has no player, nothing
// plays (never the system's default sound instead); false then, or when the file is missing.
bool playWaveFile(const QString& path);

}  // namespace qmx
