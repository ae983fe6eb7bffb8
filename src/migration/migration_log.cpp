/*
 * Collects the lines in memory, passing each to the listener as it arrives, and writes the whole
 * list on save. Saving leaves the list untouched, so it can be repeated during a run.
 */
#include "migration/migration_log.h"

#include "common/safe_file.h"
#include "platform/ansi_codec.h"

namespace qmx {

void MigrationLog::AddLogLine(const QString& line)
{
    m_lines.append(line);
    if (m_listener)
        m_listener(line);
}

bool MigrationLog::save(const QString& path, QString* error) const
{
#ifdef Q_OS_WIN
    const QString lineBreak = QStringLiteral("\r\n");
#else
    const QString lineBreak = QStringLiteral("\n");
#endif
    QString text = m_lines.join(lineBreak);
    // Ends the last line too; an empty log gives an empty file.
    if (!m_lines.isEmpty())
        text += lineBreak;
    return replaceFileSafely(path, path + QStringLiteral(".~new"), toAnsi(text), FileSteps(), {}, error);
}

}  // namespace qmx
