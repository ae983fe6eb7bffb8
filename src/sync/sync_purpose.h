#pragma once

#include <QLatin1StringView>
#include <QString>
#include <array>

namespace qmx {

// The purpose of a run, sent to the web store in the login document, by purpose code.
inline constexpr std::array<QLatin1StringView, 7> aryPurpose = {
    QLatin1StringView("MANUAL_SYNC"),  QLatin1StringView("TIMED_SYNC"), QLatin1StringView("GET_WEB_ORDERS"),
    QLatin1StringView("STORE_CONFIG"), QLatin1StringView("SWITCH"),     QLatin1StringView("SOLO"),
    QLatin1StringView("TIMED_ITEM_SYNC"),
};

// The text of the purpose code; the empty text for a code outside the table.
inline QString syncPurposeText(int code)
{
    return code >= 0 && code < int(aryPurpose.size()) ? QString(aryPurpose[std::size_t(code)]) : QString();
}

}  // namespace qmx
