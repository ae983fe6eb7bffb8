#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace qmx::db {

// One "key=value" item of an OLE DB or ODBC connection string.
struct ConnectionStringItem {
    QString key;    // trimmed, in the string's own case
    QString value;  // without its quotes; doubled quotes inside them made single
    QChar quote;    // '"', '\'' or '{' when the value was quoted, else null
    // Where the value stands in the text, quotes included (for masking in place).
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

// The items of a connection string: "key=value" pairs separated by ';'. A value may be
// quoted with "...", '...' or {...}; inside, the closing character is written twice. Keys
// are compared without regard to case and always as a whole ("PWD" is not "OLDPWD"); a key
// given twice takes its last value.
class ConnectionString {
public:
    static ConnectionString parse(const QString& text);

    const QList<ConnectionStringItem>& items() const { return m_items; }
    // False when a quoted value has no closing quote (it then runs to the end of the text).
    bool isComplete() const { return m_complete; }

    bool contains(const QString& key) const;
    // The value of the key, empty when absent.
    QString value(const QString& key) const;

private:
    QList<ConnectionStringItem> m_items;
    bool m_complete = true;
};

// One value of a connection string (ConnectionString::value of the parsed text).
QString connectionStringValue(const QString& connectionString, const QString& key);

// The values of its Password= and PWD= items (as maskConnectionString finds them), not empty.
QStringList passwordValues(const QString& connectionString);

// The text with the value of every Password= and PWD= item replaced by "**********" (also of
// keys ending in such a word, as "Jet OLEDB:Database Password"), also inside quoted values
// that are connection strings themselves (Extended Properties). Never fails: a damaged
// string is masked to its end. Use it for every text that shows a connection string.
QString maskConnectionString(const QString& text);

// What a masked secret shows.
extern const QString kSecretMask;


}  // namespace qmx::db
