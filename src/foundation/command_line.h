#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// The program's parameters (without the program name) and the switch rules every part shares.
class CommandLine {
public:
    explicit CommandLine(QStringList parameters);
    // The running process's parameters.
    static CommandLine current();

    const QStringList& parameters() const { return m_parameters; }
    // The parameter at the index (0 = first), or an empty text.
    QString parameter(int index) const;

    // True when a parameter begins with one of the prefixes and the rest equals the name,
    // ignoring case.
    bool findSwitch(const QString& name, const QString& prefixes = QStringLiteral("-/\\")) const;
    // True when the first parameter is exactly the text, case included.
    bool firstIs(const QString& text) const;

private:
    QStringList m_parameters;
};

}  // namespace qmx
