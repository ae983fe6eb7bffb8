#include "shell/command_forwarding.h"

#include "common/xml_helpers.h"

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
    const QString firstWord = trimBlanks(text.left(blank).toLower());
    // The running program holds the POS connection, so its own Database Setup changes it.
    if (firstWord == QStringLiteral("-configuredb") || firstWord == QStringLiteral("/configuredb")) {
        command.restore = true;
        command.configureDatabase = true;
        return command;
    }
    if (blank < 0)
        return command;
    command.restore = true;
    const QString rest = trimBlanks(text.mid(blank + 1, 2999));
    if (firstWord == QStringLiteral("/import"))
        command.importFile = rest;
    return command;
}

}  // namespace qmx
