#pragma once

#include <QString>
#include <functional>

namespace qmx {

// Colour values of user-log lines (Windows colour values: 0x00BBGGRR). The value chooses the
// line's class icon.
namespace LogColor {
inline constexpr quint32 Black = 0x000000;
inline constexpr quint32 Olive = 0x008080;
inline constexpr quint32 Blue = 0xFF0000;     // milestones and state changes
inline constexpr quint32 Red = 0x0000FF;      // errors
inline constexpr quint32 Green = 0x008000;    // settings
inline constexpr quint32 Purple = 0x800080;   // debug lines, shown only while debugging
inline constexpr quint32 Maroon = 0x000080;   // shut-down
inline constexpr quint32 Fuchsia = 0xFF00FF;  // image processing
}  // namespace LogColor

// Icon index of a colour value in the log's image list; -1 for colours without a class.
int logIconForColor(quint32 color);

// One user-log line: a message and its colour value.
using TQuillLogFunction = std::function<void(const QString& message, quint32 color)>;

}  // namespace qmx
