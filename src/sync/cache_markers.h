#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace qmx {

// Checksums a cache row holds while its record is not settled; no computed checksum equals
// them, so the next pass always sends the record. A cache whose checksums are dates (the table
// has a CHECKSUMFIELD) cannot hold text and gets dates no POS row carries instead: inside every
// back end's date range and past the zero date that default dates hold.

// The store already had the record: it is sent again as changed.
QVariant resendChecksum(bool dateChecksum);
// The record's INSERT went to the store and its answer is not known.
QVariant doubtChecksum(bool dateChecksum);
// The cached checksum of a row, as text, says that its record's last INSERT is in doubt.
bool isSendInDoubt(QAnyStringView cachedChecksum);

// The cache column of a row in doubt that holds the earliest time, in Unix seconds, at which its
// record may be sent again: by then the call that left it in doubt can no longer be running on
// the store. Rows of cache tables made before the column existed hold none.
inline const QString kDoubtUntilColumn = QStringLiteral("DoubtUntil");

}  // namespace qmx
