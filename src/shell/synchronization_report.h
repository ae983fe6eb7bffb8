#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

namespace qmx {

// One row of the table summary: a table's last synchronisation as the engine recorded it in
// the table's STATISTICS element.
struct SummaryRow {
    static constexpr int kTableIcon = 8;

    int imageIndex = kTableIcon;  // -1: no icon (a failed table)
    QString caption;
    // Empty for a table never reported on; the error form holds the text and "error".
    QStringList details;
    QDomElement statistics;  // null for the row that says nothing has been synchronised

    bool isError() const { return details.size() >= 2; }
};

// The texts of the table summary, built from the TABLES element of the table definitions.
class SynchronizationReport {
public:
    // One row per table that is neither HIDDEN nor disabled, in document order, or the single
    // "No data has been synchronized yet" row. A table without statistics gets an empty
    // STATISTICS element in the (in-memory) document.
    static QList<SummaryRow> rows(const QDomElement& tables);
    // The status-bar text naming the last synchronisation of the whole document.
    static QString statusText(const QDomElement& tables);
    // The tooltip of a row: its totals, or its error, and when it was last synchronised.
    static QString infoTip(const QString& caption, const QDomElement& statistics);
};

}  // namespace qmx
