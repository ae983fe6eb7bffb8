#pragma once

#include "platform/db/secret_masking.h"

#include <QString>
#include <QVariantList>

namespace qmx {

// Fills a pattern in one pass from left to right: each "%s" takes the next argument as text,
// each "%d" the next argument as an integer, "%%" gives "%"; any other "%" stays as written
// (so "LIKE 'x%'" needs no doubling). Text put in is never read again, so an argument that
// holds "%s" stays as it is. Raises QmxException when the arguments do not fit the pattern.
QString formatSql(const QString& pattern, const QVariantList& args);

// Identifier and literal quoting; each doubles its closing character inside the text.
QString quoteBracketed(const QString& name);    // [name]
QString quoteDoubleQuoted(const QString& name); // "name"
QString quoteBacktick(const QString& name);     // `name`
QString quoteStringLiteral(const QString& text); // 'text'

// Every statement or error message that goes to a log passes through db::maskSecrets.
using db::maskSecrets;

}  // namespace qmx
