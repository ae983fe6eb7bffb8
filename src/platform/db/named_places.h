#pragma once

#include "platform/db/statement.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qmx::db {

// A statement whose ":Name" places became '?' places, for a driver that knows only '?'.
struct PositionalText {
    QString sql;
    QStringList names;  // the name of each '?' place in order, with its colon
};

// Reads the text once, forward, as Qt's drivers read it for a prepared statement: a place is a
// ':' not after another ':' followed by letters, digits or '_'; nothing inside '...', "...",
// `...` or [...] is a place. Raises EDatabaseError when the text leaves a quote open.
PositionalText positionalText(const QString& sql);

// The values of a statement's '?' places: the parameters themselves when they are positional,
// else each place's named value. Raises EDatabaseError for a place without a value.
QVariantList placeValues(const PositionalText& text, const Parameters& parameters);

}  // namespace qmx::db
