#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// The items with the glue between them: empty for no items, the item itself for one.
QString JoinStringList(const QString& glue, const QStringList& items);

// Case-sensitive; an empty prefix or suffix always matches.
bool StartsWith(const QString& text, const QString& prefix);
bool EndsWith(const QString& text, const QString& suffix);

// A menu caption without its accelerator marks: every "&" removed.
QString StripAmpersands(const QString& text);
// A name (profile, table, file) as the text of a menu item, button or group box shows it:
// every "&" doubled, so none is taken for an accelerator mark. What the item stands for is
// read back from its data, never from this text.
QString menuCaption(const QString& name);

// The text cut to at most that many UTF-16 code units (what SQL Server's nvarchar counts; a
// MySQL or MariaDB varchar counts characters, never more), ending in "..." when it was cut. The
// two halves of a character outside the Basic Multilingual Plane are never parted. A width of
// 0 or less keeps the text whole.
QString cutToWidth(const QString& text, qsizetype width);

// Comma text: entries joined by ",", each one that is empty or holds a blank, comma or double
// quote enclosed in double quotes with inner quotes doubled, so fromCommaText gives it back.
QString toCommaText(const QStringList& entries);
// The entries of a comma text: commas and blanks separate, double quotes group.
QStringList fromCommaText(const QString& text);

}  // namespace qmx
