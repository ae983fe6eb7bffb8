/*
 * Answers questions about the process's parameters by scanning a list that is set once at
 * construction and does not change afterwards.
 */
#include "foundation/command_line.h"

#include <QCoreApplication>

namespace qmx {

CommandLine::CommandLine(QStringList parameters) : m_parameters(std::move(parameters)) {}

CommandLine CommandLine::current()
{
    return CommandLine(QCoreApplication::arguments().mid(1));
}

QString CommandLine::parameter(int index) const
{
    return m_parameters.value(index);
}

bool CommandLine::findSwitch(const QString& name, const QString& prefixes) const
{
    for (const QString& p : m_parameters) {
        // The size test rules out empty texts, where front() is not allowed, and a lone prefix.
        // "/Log" matches the name "log".
        if (p.size() > 1 && prefixes.contains(p.front())
            && QStringView(p).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CommandLine::firstIs(const QString& text) const
{
    return !m_parameters.isEmpty() && m_parameters.front() == text;
}

}  // namespace qmx
