/*
 * Translates between stored field-type ordinals and column kinds. A single table serves both
 * directions: kindOf searches it by ordinal for the type tests and the key type, and
 * fieldTypeOrdinal searches it by kind.
 */
#include "sync/field_type_ordinal.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace qmx {
namespace {

struct FieldType {
    int ordinal;
    db::FieldKind kind;
};

// The one table of ordinals and the column kinds they stand for. Where several ordinals share
// a kind, the first is the one written for that kind.
constexpr FieldType kFieldTypes[] = {
    {FieldTypeOrdinal::String, db::FieldKind::Text},
    {FieldTypeOrdinal::SmallInt, db::FieldKind::Int16},
    {FieldTypeOrdinal::Integer, db::FieldKind::Int32},
    {FieldTypeOrdinal::Boolean, db::FieldKind::Boolean},
    {FieldTypeOrdinal::Float, db::FieldKind::Float},
    {FieldTypeOrdinal::Currency, db::FieldKind::Currency},
    {FieldTypeOrdinal::Bcd, db::FieldKind::Bcd},
    {FieldTypeOrdinal::Date, db::FieldKind::Date},
    {FieldTypeOrdinal::Time, db::FieldKind::Time},
    {FieldTypeOrdinal::DateTime, db::FieldKind::DateTime},
    {FieldTypeOrdinal::AutoInc, db::FieldKind::Int32},
    {FieldTypeOrdinal::Blob, db::FieldKind::Blob},
    {FieldTypeOrdinal::WideString, db::FieldKind::Text},
    {FieldTypeOrdinal::LargeInt, db::FieldKind::Int64},
    {FieldTypeOrdinal::LongWord, db::FieldKind::Int64},
    {FieldTypeOrdinal::ShortInt, db::FieldKind::Int16},
};

// An ordinal that is not in the table gives no value, which leaves each caller to choose its own
// fallback.
std::optional<db::FieldKind> kindOf(int fieldType)
{
    const auto found = std::find_if(std::begin(kFieldTypes), std::end(kFieldTypes),
                                    [fieldType](const FieldType& type) { return type.ordinal == fieldType; });
    if (found == std::end(kFieldTypes))
        return std::nullopt;
    return found->kind;
}

bool isIntegerKind(db::FieldKind kind)
{
    return kind == db::FieldKind::Int16 || kind == db::FieldKind::Int32 || kind == db::FieldKind::Int64;
}

}  // namespace

bool isIntegerFieldType(int fieldType)
{
    const auto kind = kindOf(fieldType);
    return kind && isIntegerKind(*kind);
}

bool isStringFieldType(int fieldType)
{
    // An empty optional never equals a kind, so an unknown ordinal gives false without a separate
    // test.
    return kindOf(fieldType) == db::FieldKind::Text;
}

db::FieldKind fieldKindOfFieldType(int fieldType)
{
    const auto kind = kindOf(fieldType);
    // Known kinds that are not integers are turned into text as well: 25 gives Int64, but 9 (a
    // date) gives Text, just like an unknown ordinal.
    return kind && isIntegerKind(*kind) ? *kind : db::FieldKind::Text;
}

CacheKeyType cacheKeyTypeOfFieldType(int fieldType)
{
    return isIntegerFieldType(fieldType) ? CacheKeyType::Integer : CacheKeyType::Text;
}

int fieldTypeOrdinal(db::FieldKind kind)
{
    const auto found = std::find_if(std::begin(kFieldTypes), std::end(kFieldTypes),
                                    [kind](const FieldType& type) { return type.kind == kind; });
    // The search stops at the first match, so the order of the table matters: Int32 gives 3 and
    // not 14, Int64 gives 25 and not 42. A kind without an entry is stored as a string, 1.
    return found == std::end(kFieldTypes) ? FieldTypeOrdinal::String : found->ordinal;
}

}  // namespace qmx
