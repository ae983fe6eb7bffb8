/*
 * Puts each prompt into a Qt dialog and waits in exec or a static QInputDialog call until the user
 * has answered, then turns the outcome into the types of Prompts. An empty optional means the
 * input box was cancelled, which keeps that apart from an empty text the user accepted.
 */
#include "foundation/controls/widget_prompts.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qmx {

namespace {

// A kind other than the three tested takes the caller's plain icon, which is Information for
// message and Question for ask.
QMessageBox::Icon boxIcon(PromptKind kind, QMessageBox::Icon plain)
{
    return kind == PromptKind::Error      ? QMessageBox::Critical
           : kind == PromptKind::Warning  ? QMessageBox::Warning
           : kind == PromptKind::Question ? QMessageBox::Question
                                          : plain;
}

}  // namespace

void WidgetPrompts::message(PromptKind kind, const QString& caption, const QString& text, bool topMost)
{
    QMessageBox box(boxIcon(kind, QMessageBox::Information), caption, text, QMessageBox::Ok, m_owner);
    // Set before exec, because changing the window flags of a widget already on screen hides it.
    if (topMost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

std::optional<QString> WidgetPrompts::chooseItem(const QString& caption, const QString& label,
                                                 const QStringList& items)
{
    bool chosen = false;
    // The 0 preselects the first item, and false makes the box a pure choice in which no text of
    // the user's own can be typed.
    const QString item = QInputDialog::getItem(m_owner, caption, label, items, 0, false, &chosen);
    if (!chosen)
        return std::nullopt;
    return item;
}

std::optional<QString> WidgetPrompts::enterText(const QString& caption, const QString& label, const QString& initial)
{
    bool entered = false;
    const QString text = QInputDialog::getText(m_owner, caption, label, QLineEdit::Normal, initial, &entered);
    if (!entered)
        return std::nullopt;
    return text;
}

PromptAnswer WidgetPrompts::ask(PromptKind kind, const QString& caption, const QString& text, bool withCancel)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(boxIcon(kind, QMessageBox::Question), caption, text, buttons, m_owner);
    // Enter takes the answer that changes nothing.
    box.setDefaultButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    default:
        // Escape and the caption's close button answer Cancel where there is one.
        return withCancel ? PromptAnswer::Cancel : PromptAnswer::No;
    }
}

}  // namespace qmx
