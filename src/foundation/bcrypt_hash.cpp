#include "foundation/bcrypt_hash.h"

#include "platform/exception.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qmx {

bool looksLikeBcryptHash(const QString& value)
{
    return value.size() >= 5 && value.at(0) == QLatin1Char('$') && value.at(1) >= QLatin1Char('1')
        && value.at(1) <= QLatin1Char('9') && value.at(3) == QLatin1Char('$');
}

QString bcryptHash(const QString& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given makes the library take the system's.
    if (!crypt_gensalt_rn("$2a$", kBcryptCost, nullptr, 0, setting, sizeof setting))
        throw QmxException(QStringLiteral("Cannot make a bcrypt salt: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // crypt_data is large (about 32 KB): keep it off the stack, zeroed as the library asks.
    const auto data = std::make_unique<crypt_data>();
    const QByteArray bytes = password.toUtf8();
    const char* hash = crypt_rn(bytes.constData(), setting, data.get(), sizeof(crypt_data));
    // The library marks a failure with a null or a text starting with "*".
    if (!hash || hash[0] == '*')
        throw QmxException(QStringLiteral("Cannot make a bcrypt hash: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return QString::fromLatin1(hash);
}

}  // namespace qmx
