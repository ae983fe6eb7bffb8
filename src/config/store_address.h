#pragma once

#include <QString>

namespace qmx {

// The store-address rule (ParseWebstoreURL): lower case, trimmed, without an http or https
// scheme, ending in "/store/". An empty address gives the placeholder of new profiles. Every
// address a user or a credentials file gives goes through it before the program uses it.
QString ParseWebstoreURL(const QString& url);

}  // namespace qmx
