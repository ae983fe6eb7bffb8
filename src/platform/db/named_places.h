#pragma once

#include "platform/db/sql_syntax.h"
#include "platform/db/statement.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qmx::db {

// A statement whose ":Name" places became '?' places, for a driver that knows only '?', and
// whose comments are gone: a driver looks for the '?' places itself, and one that does not know
// the dialect's comments (SQLite's takes an apostrophe in a comment for a quote) would miscount
// them.
struct PositionalText {
    QString sql;
    QStringList names;  // the name of each '?' place in order, with its colon
};

// Reads the text once, forward, by the back end's rules (SqlTextReader): a place is a ':' not
// after another ':' followed by letters, digits or '_' in the statement's code; nothing inside
// a literal, a quoted name or a comment is a place. A comment becomes a blank, or the line feed
// that ended it; a comment the database runs (MySQL's "/*!") stays. Raises EDatabaseError when
// the text leaves a literal, a quoted name or a block comment open.
PositionalText positionalText(const QString& sql, const SqlSyntax& syntax);

// The values of a statement's '?' places: the parameters themselves when they are positional,
// else each place's named value. Raises EDatabaseError for a place without a value.
QVariantList placeValues(const PositionalText& text, const Parameters& parameters);

}  // namespace qmx::db
