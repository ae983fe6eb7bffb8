#pragma once

#include <QString>

namespace qmx {

enum class PromptKind { Information, Warning, Error };

// Every message box goes through this, so tests answer it instead of blocking and
// non-widget code never includes a widget header.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows the text and returns when the user has dismissed it. topMost keeps the box above
    // every other window.
    virtual void message(PromptKind kind, const QString& caption, const QString& text,
                         bool topMost = false) = 0;
};

}  // namespace qmx
