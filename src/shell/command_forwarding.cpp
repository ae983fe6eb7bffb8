#include "shell/command_forwarding.h"

namespace qmx {

QString joinForwardedCommandLine(const QStringList& parameters)
{
    QString text;
    for (const QString& p : parameters)
        text += p + QLatin1Char(' ');
    return text.trimmed();
}

ForwardedCommand parseForwardedCommand(const QString& text)
{
    ForwardedCommand command;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return command;
    command.restore = true;
    const QString firstWord = text.left(blank).toLower().trimmed();
    const QString rest = text.mid(blank + 1, 2999).trimmed();
    if (firstWord == QStringLiteral("/import"))
        command.importFile = rest;
    return command;
}

}  // namespace qmx
