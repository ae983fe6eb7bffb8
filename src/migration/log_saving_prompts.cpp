/*
 * Wraps another Prompts object: each call first saves the log and then passes its arguments on
 * unchanged, returning the wrapped object's answer. The wrapped prompts and the log are held by
 * reference and must outlive this object.
 */
#include "migration/log_saving_prompts.h"

#include "migration/migration_log.h"

namespace qmx {

// A failed save does not hold back the box. The error becomes a log line, which reaches the file
// with the next save that succeeds.
void LogSavingPrompts::saveLog()
{
    QString error;
    if (!m_log.save(m_logPath, &error))
        m_log.AddLogLine(QStringLiteral("ERROR: The log cannot be saved before a message is shown: ") + error);
}

void LogSavingPrompts::message(PromptKind kind, const QString& caption, const QString& text, bool topMost)
{
    saveLog();
    m_prompts.message(kind, caption, text, topMost);
}

std::optional<QString> LogSavingPrompts::chooseItem(const QString& caption, const QString& label,
                                                    const QStringList& items)
{
    saveLog();
    return m_prompts.chooseItem(caption, label, items);
}

std::optional<QString> LogSavingPrompts::enterText(const QString& caption, const QString& label,
                                                   const QString& initial)
{
    saveLog();
    return m_prompts.enterText(caption, label, initial);
}

PromptAnswer LogSavingPrompts::ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel)
{
    saveLog();
    return m_prompts.ask(kind, caption, text, withCancel);
}

}  // namespace qmx
