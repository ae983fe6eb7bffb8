/*
 * Splits a connection string of key=value items into a list and answers look-ups and masking from
 * it. One pass of the parser records each item's value without its quotes, along with the span the
 * value takes in the source text. Look-ups use the value; masking uses the span, so it can replace
 * passwords in place and leave the rest of the text as written. Keys are compared without regard
 * to case.
 */
#include "platform/db/connection_string.h"

#include <QRegularExpression>

namespace qmx::db {

// One fixed text for every password, so the masked string does not show how long the password was.
const QString kSecretMask = QStringLiteral("**********");

namespace {

QChar closingQuote(QChar open)
{
    return open == QLatin1Char('{') ? QLatin1Char('}') : open;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('{');
}

// "Password", "PWD", and keys whose last word is one of them ("Jet OLEDB:Database Password").
bool isPasswordKey(const QString& key)
{
    // Walks back over the letters at the end of the key; that whole run must equal one of the two
    // words. A key that ends in a digit or a sign has an empty last word and does not match.
    qsizetype start = key.size();
    while (start > 0 && key.at(start - 1).isLetter())
        --start;
    const QString lastWord = key.mid(start);
    return lastWord.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0
        || lastWord.compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0;
}

// The inverse of readQuoted: a closing quote inside the value is doubled, so a"b in double quotes
// becomes "a""b". In braces only } is doubled, since { has no meaning inside.
QString quoted(const QString& value, QChar open)
{
    const QChar close = closingQuote(open);
    QString text = value;
    text.replace(close, QString(2, close));
    return open + text + close;
}

// Reads a quoted value from the opening quote at text[i]; leaves i after the closing quote
// (or at the end when there is none).
QString readQuoted(const QString& text, qsizetype& i, bool* terminated)
{
    const QChar close = closingQuote(text.at(i));
    QString value;
    ++i;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == close) {
            // A doubled closing quote stands for one such character in the value; a single one
            // ends it.
            if (i + 1 < text.size() && text.at(i + 1) == close) {
                value += close;
                i += 2;
                continue;
            }
            ++i;
            *terminated = true;
            return value;
        }
        value += c;
        ++i;
    }
    *terminated = false;
    return value;
}

}  // namespace

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (text.at(i) == QLatin1Char(';') || text.at(i).isSpace()))
            ++i;
        const qsizetype keyStart = i;
        while (i < n && text.at(i) != QLatin1Char('=') && text.at(i) != QLatin1Char(';'))
            ++i;
        // The index stays on the ';', which the next turn's first loop skips.
        if (i >= n || text.at(i) == QLatin1Char(';'))
            continue;  // a word without "=" carries no item
        ConnectionStringItem item;
        item.key = text.mid(keyStart, i - keyStart).trimmed();
        ++i;
        while (i < n && text.at(i) != QLatin1Char(';') && text.at(i).isSpace())
            ++i;
        item.valueStart = i;
        if (i < n && isQuote(text.at(i))) {
            item.quote = text.at(i);
            bool terminated = false;
            item.value = readQuoted(text, i, &terminated);
            // The span takes in both quotes, so it is longer than the value; whoever replaces it
            // must write quotes again if they are needed.
            item.valueEnd = i;
            // The value read up to the end of the text is still kept as an item.
            if (!terminated)
                result.m_complete = false;
            // Text between the closing quote and the next ';' belongs to no value.
            while (i < n && text.at(i) != QLatin1Char(';'))
                ++i;
        } else {
            while (i < n && text.at(i) != QLatin1Char(';'))
                ++i;
            const QString raw = text.mid(item.valueStart, i - item.valueStart);
            item.value = raw.trimmed();
            // The span leaves out trailing blanks just as the value does: in "PWD= x ;" it runs
            // from 5 to 6.
            qsizetype end = i;
            while (end > item.valueStart && text.at(end - 1).isSpace())
                --end;
            item.valueEnd = end;
        }
        if (!item.key.isEmpty())
            result.m_items.append(item);
    }
    return result;
}

bool ConnectionString::contains(const QString& key) const
{
    for (const ConnectionStringItem& item : m_items) {
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Searches from the back, so the last of several equal keys wins: "Server=a;Server=b" gives "b". A
// missing key and an empty value both give an empty string; contains() tells them apart.
QString ConnectionString::value(const QString& key) const
{
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i).key.compare(key, Qt::CaseInsensitive) == 0)
            return m_items.at(i).value;
    }
    return {};
}

QString connectionStringValue(const QString& connectionString, const QString& key)
{
    return ConnectionString::parse(connectionString).value(key);
}

QStringList passwordValues(const QString& connectionString)
{
    QStringList values;
    const ConnectionString parsed = ConnectionString::parse(connectionString);
    for (const ConnectionStringItem& item : parsed.items()) {
        if (isPasswordKey(item.key) && !item.value.isEmpty())
            values.append(item.value);
    }
    return values;
}

QString maskConnectionString(const QString& text)
{
    const ConnectionString parsed = ConnectionString::parse(text);
    QString result = text;
    // From the back, so that the spans of earlier items stay where they are.
    const QList<ConnectionStringItem>& items = parsed.items();
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const ConnectionStringItem& item = items.at(i);
        const qsizetype length = item.valueEnd - item.valueStart;
        if (isPasswordKey(item.key)) {
            // A value masked already keeps its form, quotes and all: masking twice changes nothing.
            if (length > 0 && item.value != kSecretMask)
                result.replace(item.valueStart, length, kSecretMask);
            continue;
        }
        // A quoted value with '=' in it may be a connection string of its own, such as Extended
        // Properties="DSN=x;PWD=y", so it is masked by the same rules. The recursion ends because
        // each inner value is shorter than the text around it.
        if (item.quote.isNull() || !item.value.contains(QLatin1Char('=')))
            continue;
        const QString inner = maskConnectionString(item.value);
        // Written back only when something was masked, so other quoted values keep their exact
        // spelling. Quoting again doubles the closing quotes that parsing had made single.
        if (inner != item.value)
            result.replace(item.valueStart, length, quoted(inner, item.quote));
    }
    return result;
}

}  // namespace qmx::db
