#include "platform/ansi_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qmx {
namespace {
#ifndef Q_OS_WIN
constexpr char kSubstitute = 0x1A;

template <typename Converter>
Converter codePage()
{
    Converter converter("windows-1252");
    if (!converter.isValid())
        qFatal("The windows-1252 converter is missing: Qt was built without ICU");
    return converter;
}

// The converter writes SUB (0x1A) for a character the code page lacks, one byte for each
// code point (a surrogate pair included); Windows writes '?'. Walk the text alongside the
// bytes and keep SUB only where the text held one.
QByteArray withQuestionMarks(const QString& text, QByteArray bytes)
{
    qsizetype unit = 0;
    for (char& byte : bytes) {
        if (unit >= text.size())
            break;
        if (byte == kSubstitute && text.at(unit) != QChar(kSubstitute))
            byte = '?';
        const bool pair = text.at(unit).isHighSurrogate() && unit + 1 < text.size()
                          && text.at(unit + 1).isLowSurrogate();
        unit += pair ? 2 : 1;
    }
    return bytes;
}
#endif
}  // namespace

QByteArray toAnsi(const QString& text)
{
#ifdef Q_OS_WIN
    // The system converter is the active code page, whose own conversion writes '?'.
    return QStringEncoder(QStringConverter::System).encode(text);
#else
    return withQuestionMarks(text, codePage<QStringEncoder>().encode(text));
#endif
}

QString fromAnsi(const QByteArray& bytes)
{
#ifdef Q_OS_WIN
    return QStringDecoder(QStringConverter::System).decode(bytes);
#else
    return codePage<QStringDecoder>().decode(bytes);
#endif
}

}  // namespace qmx
