#pragma once

#include "platform/prompts.h"

namespace qmx {

class MigrationLog;

// Saves the migration log before any box is shown, so that a run ended while a box waits (as
// an installer may end it) still leaves its log; then shows the box through the given prompts.
class LogSavingPrompts : public Prompts {
public:
    LogSavingPrompts(Prompts& prompts, MigrationLog& log, QString logPath)
        : m_prompts(prompts), m_log(log), m_logPath(std::move(logPath))
    {
    }

    void message(PromptKind kind, const QString& caption, const QString& text, bool topMost = false) override;
    std::optional<QString> chooseItem(const QString& caption, const QString& label, const QStringList& items) override;
    std::optional<QString> enterText(const QString& caption, const QString& label, const QString& initial = {}) override;
    PromptAnswer ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel) override;

private:
    void saveLog();

    Prompts& m_prompts;
    MigrationLog& m_log;
    QString m_logPath;
};

}  // namespace qmx
