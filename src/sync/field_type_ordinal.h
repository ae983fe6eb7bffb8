#pragma once

#include "platform/db/field_kind.h"

namespace qmx {

// The field-type ordinal (as CACHETYPE stores it) of a dataset field's kind: texts are
// strings (1), the integers small (2), integer (3) or large integer (25).
int fieldTypeOrdinal(db::FieldKind kind);

}  // namespace qmx
