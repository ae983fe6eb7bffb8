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

}  // namespace qmx
