#include "sync/field_type_ordinal.h"

namespace qmx {

bool isIntegerFieldType(int fieldType)
{
    using namespace FieldTypeOrdinal;
    return fieldType == SmallInt || fieldType == Integer || fieldType == AutoInc || fieldType == LargeInt
        || fieldType == LongWord || fieldType == ShortInt;
}

db::FieldKind fieldKindOfFieldType(int fieldType)
{
    using namespace FieldTypeOrdinal;
    switch (fieldType) {
    case SmallInt:
    case ShortInt:
        return db::FieldKind::Int16;
    case Integer:
    case AutoInc:
        return db::FieldKind::Int32;
    case LargeInt:
    case LongWord:
        return db::FieldKind::Int64;
    default:
        return db::FieldKind::Text;
    }
}

CacheKeyType cacheKeyTypeOfFieldType(int fieldType)
{
    return isIntegerFieldType(fieldType) ? CacheKeyType::Integer : CacheKeyType::Text;
}

int fieldTypeOrdinal(db::FieldKind kind)
{
    // The ordinals of the field-type enumeration the stored documents were written with.
    switch (kind) {
    case db::FieldKind::Int16:
        return FieldTypeOrdinal::SmallInt;
    case db::FieldKind::Int32:
        return FieldTypeOrdinal::Integer;
    case db::FieldKind::Int64:
        return FieldTypeOrdinal::LargeInt;
    case db::FieldKind::Boolean:
        return 5;
    case db::FieldKind::Float:
        return 6;
    case db::FieldKind::Currency:
        return 7;
    case db::FieldKind::Bcd:
        return 8;
    case db::FieldKind::Date:
        return 9;
    case db::FieldKind::Time:
        return 10;
    case db::FieldKind::DateTime:
        return 11;
    case db::FieldKind::Blob:
        return 15;
    case db::FieldKind::Text:
        break;
    }
    return FieldTypeOrdinal::String;
}

}  // namespace qmx
