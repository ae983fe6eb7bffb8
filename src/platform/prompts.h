#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

// Question gives a message box the question icon.
enum class PromptKind { Information, Warning, Error, Question };
enum class PromptAnswer { Yes, No, Cancel };

// Every message box and input box goes through this, so tests answer it instead of blocking
// and non-widget code never includes a widget header.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows the text and returns when the user has dismissed it. topMost keeps the box above
    // every other window.
    virtual void message(PromptKind kind, const QString& caption, const QString& text,
                         bool topMost = false) = 0;
    // One of the items, the first preselected; nullopt when the user cancels.
    virtual std::optional<QString> chooseItem(const QString& caption, const QString& label,
                                              const QStringList& items) = 0;
    // A line of text, starting as initial; nullopt when the user cancels.
    virtual std::optional<QString> enterText(const QString& caption, const QString& label,
                                             const QString& initial = {}) = 0;
    // A question with the buttons Yes and No, and Cancel when withCancel is set.
    virtual PromptAnswer ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel) = 0;
    // A question with Yes and No, the question icon and No as the default; true for Yes.
    // Closing the box is No.
    bool askYesNo(const QString& caption, const QString& text)
    {
        return ask(PromptKind::Information, caption, text, false) == PromptAnswer::Yes;
    }
};

}  // namespace qmx
