#pragma once

#include "dao/dao_types.h"
#include "platform/db/field_kind.h"

namespace qmx {

// Field-type ordinals of the data-access layer as table definitions store them (CACHETYPE).
namespace FieldTypeOrdinal {
inline constexpr int String = 1;
inline constexpr int SmallInt = 2;
inline constexpr int Integer = 3;
inline constexpr int Boolean = 5;
inline constexpr int Float = 6;
inline constexpr int Currency = 7;
inline constexpr int Bcd = 8;
inline constexpr int Date = 9;
inline constexpr int Time = 10;
inline constexpr int DateTime = 11;
inline constexpr int AutoInc = 14;
inline constexpr int Blob = 15;
inline constexpr int WideString = 24;
inline constexpr int LargeInt = 25;
inline constexpr int LongWord = 42;
inline constexpr int ShortInt = 43;
}  // namespace FieldTypeOrdinal

// Whether the ordinal is one of the integer types (2, 3, 14, 25, 42, 43).
bool isIntegerFieldType(int fieldType);
// Whether the ordinal is one of the text types (1, 24).
bool isStringFieldType(int fieldType);
// The column kind of an ordinal: the integer kinds by size, text for everything else.
db::FieldKind fieldKindOfFieldType(int fieldType);
// How the cache table keeps its key for a CACHETYPE ordinal.
CacheKeyType cacheKeyTypeOfFieldType(int fieldType);

// The field-type ordinal (as CACHETYPE stores it) of a dataset field's kind: texts are
// strings (1), the integers small (2), integer (3) or large integer (25).
int fieldTypeOrdinal(db::FieldKind kind);

}  // namespace qmx
