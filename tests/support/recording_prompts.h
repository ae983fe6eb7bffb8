#pragma once

#include "platform/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmx::test {

// Answers every prompt at once and keeps what was shown. Input boxes take the next of the
// queued answers (nullopt: the user cancels), and cancel when none is left. Questions take
// the next of their own queued answers, and are answered No when none is left.
class RecordingPrompts : public Prompts {
public:
    struct Shown {
        PromptKind kind;
        QString caption;
        QString text;
        bool topMost;
    };
    struct Asked {
        QString caption;
        QString label;
        QStringList items;  // empty for a text box
        QString initial;    // a text box's starting value
    };
    struct Question {
        PromptKind kind;
        QString caption;
        QString text;
        bool withCancel;
    };
    void message(PromptKind kind, const QString& caption, const QString& text, bool topMost) override
    {
        shown.append({kind, caption, text, topMost});
    }
    // Recorded with the messages; answers the next of yesNoAnswers, No when none is left.
    std::optional<QString> chooseItem(const QString& caption, const QString& label, const QStringList& items) override
    {
        asked.append({caption, label, items, {}});
        return nextAnswer();
    }
    std::optional<QString> enterText(const QString& caption, const QString& label,
                                     const QString& initial = {}) override
    {
        asked.append({caption, label, {}, initial});
        return nextAnswer();
    }
    // Takes the next of the queued replies; No when none is left.
    PromptAnswer ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel) override
    {
        questions.append({kind, caption, text, withCancel});
        return replies.isEmpty() ? PromptAnswer::No : replies.takeFirst();
    }

    QList<Shown> shown;
    QList<Asked> asked;
    QList<std::optional<QString>> answers;
    QList<Question> questions;
    QList<PromptAnswer> replies;

private:
    std::optional<QString> nextAnswer() { return answers.isEmpty() ? std::nullopt : answers.takeFirst(); }
};

}  // namespace qmx::test
