#include "dao/sql_text.h"

#include "platform/db/connection_string.h"
#include "platform/exception.h"


namespace qmx {
namespace {
bool isInteger(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Texts and numbers; lists and other values have no text form that belongs in SQL.
bool isText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return isInteger(value);
    }
}

[[noreturn]] void raiseMismatch(const QString& pattern, const QString& problem)
{
    // The arguments are left out of the message: they may be secrets.
    throw QmxException(QStringLiteral("The SQL pattern \"%1\" %2").arg(pattern.left(120), problem));
}

QString quoteWith(const QString& text, QChar open, QChar close)
{
    QString inner = text;
    inner.replace(close, QString(2, close));
    return open + inner + close;
}
}  // namespace

QString formatSql(const QString& pattern, const QVariantList& args)
{
    QString out;
    out.reserve(pattern.size() + 32 * args.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const QChar spec = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (c != QLatin1Char('%') || (spec != QLatin1Char('s') && spec != QLatin1Char('d') && spec != QLatin1Char('%'))) {
            out += c;
            continue;
        }
        ++i;
        if (spec == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        if (next >= args.size())
            raiseMismatch(pattern, QStringLiteral("has more placeholders than the %1 arguments given").arg(args.size()));
        const QVariant& arg = args.at(next++);
        if (spec == QLatin1Char('d')) {
            if (!isInteger(arg))
                raiseMismatch(pattern, QStringLiteral("expects an integer for argument %1").arg(next));
            out += QString::number(arg.toLongLong());
        } else {
            if (!isText(arg))
                raiseMismatch(pattern, QStringLiteral("expects a text for argument %1").arg(next));
            out += arg.toString();
        }
    }
    if (next != args.size())
        raiseMismatch(pattern, QStringLiteral("has %1 placeholders for %2 arguments").arg(next).arg(args.size()));
    return out;
}

QString quoteBracketed(const QString& name)
{
    return quoteWith(name, QLatin1Char('['), QLatin1Char(']'));
}

QString quoteDoubleQuoted(const QString& name)
{
    return quoteWith(name, QLatin1Char('"'), QLatin1Char('"'));
}

QString quoteBacktick(const QString& name)
{
    return quoteWith(name, QLatin1Char('`'), QLatin1Char('`'));
}

QString quoteStringLiteral(const QString& text)
{
    return quoteWith(text, QLatin1Char('\''), QLatin1Char('\''));
}

}  // namespace qmx
