#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

// The migration's log list: one line per message, shown while the run goes on and saved as a
// whole at its end. Nothing secret is ever added: callers log names and paths, never values.
class MigrationLog {
public:
    using LineListener = std::function<void(const QString& line)>;

    void setLineListener(LineListener listener) { m_listener = std::move(listener); }

    void AddLogLine(const QString& line);
    const QStringList& lines() const { return m_lines; }

    // Replaces the file with the log in the ANSI code page, in one rename; false with the
    // reason when it cannot.
    bool save(const QString& path, QString* error) const;

private:
    QStringList m_lines;
    LineListener m_listener;
};

}  // namespace qmx
