#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class SqlRows;

// Writes the lines in UTF-8, each ended by CRLF, replacing the file atomically; false with
// the reason in *error when it cannot be written.
bool saveCrlfLines(const QString& path, const QStringList& lines, QString* error);

// Writes query results as CSV (RFC 4180) in UTF-8: a header line of the column names, then
// one line per row, every field quoted, quotes doubled, lines ended by CRLF. A NULL is an
// empty unquoted field, so it stays apart from an empty text (""); blobs are Base64.
// Readable by any spreadsheet or by SQLite's ".import --csv".
class CsvTableFile {
public:
    // Replace the value of a column before it is written (masking): text as it is, a blob as
    // its bytes before they are encoded. Either may be empty.
    struct ValueFilter {
        std::function<QString(const QString& column, const QString& value)> text;
        std::function<QByteArray(const QString& column, const QByteArray& value)> bytes;
    };

    // False with the reason in *error when the file cannot be written.
    static bool save(const QString& path, const SqlRows& rows, const ValueFilter& filter, QString* error);
};

}  // namespace qmx
