#pragma once

#include "platform/prompts.h"

#include <QList>
#include <QString>

namespace qmx::test {

// Answers every prompt at once and keeps what was shown.
class RecordingPrompts : public Prompts {
public:
    struct Shown {
        PromptKind kind;
        QString caption;
        QString text;
        bool topMost;
    };
    void message(PromptKind kind, const QString& caption, const QString& text, bool topMost) override
    {
        shown.append({kind, caption, text, topMost});
    }
    QList<Shown> shown;
};

}  // namespace qmx::test
