#pragma once

#include <QFlags>
#include <QLatin1StringView>
#include <QString>
#include <array>

namespace qmx {

// The text put before the word JOIN, indexed by a JOIN element's TYPE; the designer's join-type
// choice lists them in this order and stores the item index as TYPE.
inline constexpr std::array<QLatin1StringView, 10> aryJoinTypes = {
    QLatin1StringView("FULL OUTER"), QLatin1StringView("LEFT OUTER"), QLatin1StringView("RIGHT OUTER"),
    QLatin1StringView("FULL INNER"), QLatin1StringView("LEFT "),      QLatin1StringView("RIGHT INNER"),
    QLatin1StringView("FULL"),       QLatin1StringView("LEFT"),       QLatin1StringView("RIGHT"),
    QLatin1StringView("INNER"),
};

// The parts of a table definition a revert restores. Each option's bit is 1 shifted by its
// ordinal (all 0, definition 1, mappings 2), as the revert dialog's mask has them.
enum TqmRevertOptions {
    qmRevertAll = 1 << 0,
    qmRevertTableDefinition = 1 << 1,
    qmRevertFieldMappings = 1 << 2,
};
Q_DECLARE_FLAGS(TqmRevertOptionSet, TqmRevertOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TqmRevertOptionSet)

// The field name with every character but the ASCII letters, digits and "_" removed.
QString SanitizeRemoteFieldName(const QString& fieldName);

}  // namespace qmx
