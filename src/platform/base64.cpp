/*
 * Decodes Base64 in two steps: the text is first narrowed to plain ASCII bytes, with line spacing
 * dropped or kept as the caller asks, and then goes through Qt's strict decoder and a length
 * check. Each failure passes through one helper that words the reason.
 */
#include "platform/base64.h"

namespace qmx {
namespace {

QString base64Problem(QByteArray::Base64DecodingStatus status)
{
    switch (status) {
    case QByteArray::Base64DecodingStatus::IllegalCharacter:
        return QStringLiteral("it holds a character outside the Base64 alphabet");
    case QByteArray::Base64DecodingStatus::IllegalPadding:
        return QStringLiteral("its \"=\" padding is misplaced");
    case QByteArray::Base64DecodingStatus::IllegalInputLength:
        return QStringLiteral("its length is not a multiple of four");
    case QByteArray::Base64DecodingStatus::Ok:
        break;
    }
    return QString();
}

std::optional<QByteArray> refuse(QByteArray::Base64DecodingStatus status, QString* error)
{
    if (error)
        *error = QStringLiteral("the text is not valid Base64: ") + base64Problem(status);
    return std::nullopt;
}

bool isLineSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

std::optional<QByteArray> decodeBase64Text(QStringView text, QString* error, Base64Spacing spacing)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        // Under Refused the space is kept, and the strict decoder then rejects it as an illegal
        // character.
        if (isLineSpace(c) && spacing == Base64Spacing::Ignored)
            continue;
        // The cast below keeps only the low byte: U+0141 would turn into 0x41, a valid "A".
        if (c.unicode() > 0x7F)
            return refuse(QByteArray::Base64DecodingStatus::IllegalCharacter, error);
        compact.append(char(c.unicode()));
    }
    // Empty text passes both checks and yields an empty array, not nullopt.
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse(decoded.decodingStatus, error);
    // Qt's strict decoder still takes text without its padding.
    if (compact.size() % 4 != 0)
        return refuse(QByteArray::Base64DecodingStatus::IllegalInputLength, error);
    return std::move(decoded.decoded);
}

}  // namespace qmx
