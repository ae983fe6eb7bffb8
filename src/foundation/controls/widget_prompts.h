/*
 * Declares the Prompts implementation for widget programs, whose dialogs all take one stored
 * window as parent.
 */
#pragma once

#include "platform/prompts.h"

class QWidget;

namespace qmx {

// Prompts as modal message boxes and input boxes over the given window.
class WidgetPrompts : public Prompts {
public:
    explicit WidgetPrompts(QWidget* owner = nullptr) : m_owner(owner) {}
    // Takes effect from the next prompt on, since each dialog reads m_owner when it is created.
    void setOwner(QWidget* owner) { m_owner = owner; }
    void message(PromptKind kind, const QString& caption, const QString& text, bool topMost) override;
    std::optional<QString> chooseItem(const QString& caption, const QString& label, const QStringList& items) override;
    std::optional<QString> enterText(const QString& caption, const QString& label,
                                     const QString& initial = {}) override;
    PromptAnswer ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel) override;

private:
    // Not owned: the window must outlive the prompts opened over it.
    QWidget* m_owner;
};

}  // namespace qmx
