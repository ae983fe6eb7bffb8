#include "shell/synchronization_report.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"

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

QStringList details(const QDomElement& statistics)
{
    const QString remark = GetElementContent(statistics, QString());
    if (!succeeded(statistics))
        return {remark, QStringLiteral("error")};
    const qint64 total = XMLAttribAsInteger(statistics, QStringLiteral("RECORDTOTAL"), -1, -1, -1);
    QString text = total == -1 ? QStringLiteral("Not yet Synchronized")
                               : QStringLiteral("%1 records synchronized").arg(total);
    for (const Count& count : kCounts) {
        if (isAboveZero(statistics, count.attribute))
            text += QStringLiteral(", ")
                  + XMLAttribAsStringLiteral(statistics, QLatin1String(count.attribute), QString())
                  + QLatin1String(count.summaryWord);
    }
    return {text.trimmed() + QStringLiteral(".  ") + remark};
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
    if (succeeded(statistics)) {
        tip += XMLAttribAsStringLiteral(statistics, QStringLiteral("RECORDTOTAL"), QStringLiteral("?"))
             + QStringLiteral(" records in total\n");
        for (const Count& count : kCounts) {
            if (isAboveZero(statistics, count.attribute))
                tip += XMLAttribAsStringLiteral(statistics, QLatin1String(count.attribute), QStringLiteral("Unknown"))
                     + QLatin1String(count.tipSentence) + QLatin1Char('\n');
        }
    } else {
        tip += QStringLiteral("\n\nError while synchronizing: ") + GetElementContent(statistics, QString())
             + QStringLiteral("\n\n");
    }
    return tip + QLatin1Char('\n') + kRule + QStringLiteral("\nLast synchronized: ")
         + XMLAttribAsStringLiteral(statistics, QStringLiteral("LASTSYNCTIME"), QStringLiteral("Never"))
         + QLatin1Char('\n');
}

}  // namespace qmx
