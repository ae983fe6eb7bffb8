#include "sync/cache_markers.h"

#include <QDateTime>

namespace qmx {
namespace {

const QString kResendText = QStringLiteral("-");
const QString kDoubtText = QStringLiteral("?");
const QDateTime kResendDate(QDate(1900, 1, 1), QTime(0, 1));
const QDateTime kDoubtDate(QDate(1900, 1, 1), QTime(0, 2));

}  // namespace

QVariant resendChecksum(bool dateChecksum)
{
    return dateChecksum ? QVariant(kResendDate) : QVariant(kResendText);
}

QVariant doubtChecksum(bool dateChecksum)
{
    return dateChecksum ? QVariant(kDoubtDate) : QVariant(kDoubtText);
}

bool isSendInDoubt(QAnyStringView cachedChecksum)
{
    // Every back end reads a date checksum back in this text form.
    static const QString doubtDateText = kDoubtDate.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return cachedChecksum == kDoubtText || cachedChecksum == doubtDateText;
}

}  // namespace qmx
