#include "shell/synchronization_report.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"

#include <QDateTime>
#include <QLocale>

namespace qmx {
namespace {

const QString kRule(56, QLatin1Char('_'));

struct Count {
    const char* attribute;
    const char* summaryWord;
    const char* tipSentence;
};

// The counts both texts list, each only when it is above 0.
const Count kCounts[] = {
    {"RECORDADDED", " added", " record(s) added."},
    {"RECORDUPDATED", " updated", " record(s) updated."},
    {"RECORDREMOVED", " removed", " record(s) removed."},
};

bool isAboveZero(const QDomElement& statistics, const char* attribute)
{
    return XMLAttribAsInteger(statistics, QLatin1String(attribute), 0, -1, -1) > 0;
}

bool succeeded(const QDomElement& statistics)
{
    return XMLAttribAsBool(statistics, QStringLiteral("SUCCESSFUL"), true);
}

// The table has been counted: a pass has run on it.
bool hasTotals(const QDomElement& statistics)
{
    return statistics.hasAttribute(QStringLiteral("RECORDTOTAL"));
}

// The records a run held back, whose last send the store may still be running; 0 for none.
qint64 heldBack(const QDomElement& statistics)
{
    return XMLAttribAsInteger(statistics, QStringLiteral("RECORDHELDBACK"), 0, -1, -1);
}

// The time of day from which the records held back may be sent, as the machine shows times.
QString heldBackUntil(const QDomElement& statistics)
{
    const QDateTime until = QDateTime::fromString(statistics.attribute(QStringLiteral("HELDBACKUNTIL")), Qt::ISODate);
    return until.isValid() ? QLocale().toString(until.time(), QLocale::ShortFormat) : QStringLiteral("?");
}

// What the row says of the records: those in step with the store, what the store confirmed of
// the last run, and what that run held back.
QString countsSentence(const QDomElement& statistics)
{
    const qint64 total = XMLAttribAsInteger(statistics, QStringLiteral("RECORDTOTAL"), -1, -1, -1);
    QString text = total == -1 ? QStringLiteral("Not yet Synchronized")
                               : QStringLiteral("%1 records synchronized").arg(total);
    for (const Count& count : kCounts) {
        if (isAboveZero(statistics, count.attribute))
            text += QStringLiteral(", ")
                  + XMLAttribAsStringLiteral(statistics, QLatin1String(count.attribute), QString())
                  + QLatin1String(count.summaryWord);
    }
    if (const qint64 held = heldBack(statistics); held > 0)
        text += QStringLiteral(", %1 held back until %2 (the store may still be running the last call)")
                    .arg(held)
                    .arg(heldBackUntil(statistics));
    return text.trimmed() + QLatin1Char('.');
}

// A failure text names what failed, then " failed: " and why: the row gives why first, which a
// narrow column would otherwise cut away behind a long address.
QString errorCause(const QString& error)
{
    static const QString kFailed = QStringLiteral(" failed: ");
    const qsizetype at = error.indexOf(kFailed);
    return at < 0 ? error : error.mid(at + kFailed.size());
}

QStringList details(const QDomElement& statistics)
{
    const QString remark = GetElementContent(statistics, QString());
    // A failed table shows what the store confirmed before the failure as well, once counted.
    if (!succeeded(statistics))
        return {hasTotals(statistics) ? countsSentence(statistics) + QStringLiteral("  ") + errorCause(remark)
                                      : errorCause(remark),
                QStringLiteral("error")};
    return {countsSentence(statistics) + QStringLiteral("  ") + remark};
}

QString totalsTip(const QDomElement& statistics)
{
    QString tip = XMLAttribAsStringLiteral(statistics, QStringLiteral("RECORDTOTAL"), QStringLiteral("?"))
                + QStringLiteral(" records in total\n");
    for (const Count& count : kCounts) {
        if (isAboveZero(statistics, count.attribute))
            tip += XMLAttribAsStringLiteral(statistics, QLatin1String(count.attribute), QStringLiteral("Unknown"))
                 + QLatin1String(count.tipSentence) + QLatin1Char('\n');
    }
    if (const qint64 held = heldBack(statistics); held > 0)
        tip += QStringLiteral("%1 record(s) held back until %2: the web store may still be running the call that "
                              "left them in doubt.\n")
                   .arg(held)
                   .arg(heldBackUntil(statistics));
    return tip;
}

}  // namespace

QList<SummaryRow> SynchronizationReport::rows(const QDomElement& tables)
{
    QList<SummaryRow> rows;
    for (QDomElement table = tables.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (XMLAttribAsBool(table, QStringLiteral("HIDDEN"), false)
            || !XMLAttribAsBool(table, QStringLiteral("ENABLED"), true))
            continue;
        SummaryRow row;
        row.caption = XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QString());
        const bool reported = !table.firstChildElement(QStringLiteral("STATISTICS")).isNull();
        row.statistics = getTableStatistics(table);
        if (reported) {
            row.details = details(row.statistics);
            if (row.isError())
                row.imageIndex = -1;
        }
        rows.append(row);
    }
    if (rows.isEmpty())
        rows.append({SummaryRow::kTableIcon, QStringLiteral("No data has been synchronized yet"), {}, {}});
    return rows;
}

QString SynchronizationReport::statusText(const QDomElement& tables)
{
    return QStringLiteral("Your WebStore was last synchronized at %1 ")
        .arg(XMLAttribAsStringLiteral(tables, QStringLiteral("LASTSYNCTIME"), QStringLiteral("never")));
}

QString SynchronizationReport::infoTip(const QString& caption, const QDomElement& statistics)
{
    QString tip = caption + QLatin1Char('\n') + kRule + QStringLiteral("\n\n");
    // A failed table's row shows what was confirmed before the failure as well.
    if (succeeded(statistics) || hasTotals(statistics))
        tip += totalsTip(statistics);
    if (!succeeded(statistics))
        tip += QStringLiteral("\n\nError while synchronizing: ") + GetElementContent(statistics, QString())
             + QStringLiteral("\n\n");
    return tip + QLatin1Char('\n') + kRule + QStringLiteral("\nLast synchronized: ")
         + XMLAttribAsStringLiteral(statistics, QStringLiteral("LASTSYNCTIME"), QStringLiteral("Never"))
         + QLatin1Char('\n');
}

}  // namespace qmx
