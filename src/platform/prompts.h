#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

enum class PromptKind { Information, Warning, Error };

// Every message box and input box goes through this, so tests answer it instead of blocking
// and non-widget code never includes a widget header.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows the text and returns when the user has dismissed it. topMost keeps the box above
    // every other window.
    virtual void message(PromptKind kind, const QString& caption, const QString& text,
                         bool topMost = false) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(PromptKind kind, const QString& caption, const QString& text) = 0;
    // One of the items, the first preselected; nullopt when the user cancels.
    virtual std::optional<QString> chooseItem(const QString& caption, const QString& label,
                                              const QStringList& items) = 0;
    // A line of text, empty at first; nullopt when the user cancels.
    virtual std::optional<QString> enterText(const QString& caption, const QString& label) = 0;
};

}  // namespace qmx
