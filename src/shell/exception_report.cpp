#include "shell/exception_report.h"

#include "foundation/log_types.h"
#include "platform/exception.h"

#include <QFileInfo>

namespace qmx {
namespace {
QString address(quintptr value)
{
    return QStringLiteral("$%1").arg(value, int(sizeof(quintptr) * 2), 16, QLatin1Char('0')).toUpper();
}

QString location(const QString& module, const StackFrame& f)
{
    return QStringLiteral("Module \"%1\", Procedure \"%2\", Unit \"%3\", Line %4")
        .arg(module, f.procedure, f.unit)
        .arg(f.line);
}
}  // namespace

QList<ReportLine> exceptionReportLines(const QmxException& e)
{
    QList<ReportLine> lines;
    lines.append({QStringLiteral("Exception ") + e.className() + QStringLiteral(": ") + e.message(),
                  LogColor::Red});

    // The raise site's module is named after its source file, as the frames below are
    // named after their binary.
    const StackFrame& at = e.raisedAt();
    lines.append({QStringLiteral("  Exception occured at ") + address(at.address) + QStringLiteral(" (")
                      + location(QFileInfo(at.unit).completeBaseName(), at) + QLatin1Char(')'),
                  LogColor::Red});

    lines.append({QStringLiteral("  Except frame-dump:"), LogColor::Purple});
    for (const StackFrame& f : e.frames()) {
        // Call frames handle nothing themselves, so each shows its code location.
        lines.append({QStringLiteral("    Frame at ") + address(f.address) + QStringLiteral(" (type: call)"),
                      LogColor::Red});
        lines.append({QStringLiteral("      Code at ") + address(f.address), LogColor::Purple});
        lines.append({QStringLiteral("      ") + location(f.module, f), LogColor::Red});
    }
    lines.append({QStringLiteral("end of backtrace"), LogColor::Red});
    return lines;
}

}  // namespace qmx
