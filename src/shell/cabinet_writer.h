#pragma once

#include <QString>

namespace qmx {

// Packs every file below baseDir (recursing into folders) into a cabinet, MSZIP-compressed,
// each entry named by its path relative to baseDir with backslashes. The cabinet replaces
// the target atomically; false with the reason in *error, and the target as it was, when a
// file cannot be read or the target cannot be written.
bool writeCabinet(const QString& cabinetPath, const QString& baseDir, QString* error);

}  // namespace qmx
