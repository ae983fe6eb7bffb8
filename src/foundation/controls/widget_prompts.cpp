#include "foundation/controls/widget_prompts.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qmx {

namespace {

QMessageBox::Icon iconOf(PromptKind kind)
{
    return kind == PromptKind::Error     ? QMessageBox::Critical
           : kind == PromptKind::Warning ? QMessageBox::Warning
                                         : QMessageBox::Information;
}

}  // namespace

void WidgetPrompts::message(PromptKind kind, const QString& caption, const QString& text, bool topMost)
{
    QMessageBox box(iconOf(kind), caption, text, QMessageBox::Ok, m_owner);
    if (topMost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool WidgetPrompts::askYesNo(PromptKind kind, const QString& caption, const QString& text)
{
    QMessageBox box(iconOf(kind), caption, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> WidgetPrompts::chooseItem(const QString& caption, const QString& label,
                                                 const QStringList& items)
{
    bool chosen = false;
    const QString item = QInputDialog::getItem(m_owner, caption, label, items, 0, false, &chosen);
    if (!chosen)
        return std::nullopt;
    return item;
}

std::optional<QString> WidgetPrompts::enterText(const QString& caption, const QString& label)
{
    bool entered = false;
    const QString text = QInputDialog::getText(m_owner, caption, label, QLineEdit::Normal, QString(), &entered);
    if (!entered)
        return std::nullopt;
    return text;
}

}  // namespace qmx
