#pragma once

#include <QList>
#include <QString>

namespace qmx {

class QmxException;

// One line of the exception report and its user-log colour.
struct ReportLine {
    QString text;
    quint32 color;
};

// The user-log lines that announce a raised exception: its class and message, where it was
// raised, the frames of its call stack and the closing line.
QList<ReportLine> exceptionReportLines(const QmxException& e);

}  // namespace qmx
