#pragma once

namespace qmx {

// How a local record stands against its cached checksum.
enum class TSyncRecordUpdateType { syncNochange, syncNew, syncModified, syncRemoved };

}  // namespace qmx
