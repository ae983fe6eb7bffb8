#pragma once

#include <QByteArray>
#include <QString>

namespace qmx {

// The machine's ANSI code page: the active code page on Windows, Windows-1252 elsewhere.
// Characters the code page lacks become '?', as the Windows conversion makes them.
QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

}  // namespace qmx
