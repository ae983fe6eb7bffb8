#pragma once

#include <QByteArray>

namespace qmx::test {

// The attributes of one element: ` a0="1" a1="1"` and so on, named <name> and a number, each of
// the value given.
QByteArray attributeList(int count, const QByteArray& name = "a", const QByteArray& value = "1");

// Declarations of the prefixes p0, p1 and so on (named <prefix> and a number), each of a
// namespace of its own.
QByteArray prefixList(int count, const QByteArray& prefix = "p");

}  // namespace qmx::test
