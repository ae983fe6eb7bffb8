#include "foundation/controls/widget_prompts.h"

#include <QMessageBox>

namespace qmx {

void WidgetPrompts::message(PromptKind kind, const QString& caption, const QString& text, bool topMost)
{
    const QMessageBox::Icon icon = kind == PromptKind::Error     ? QMessageBox::Critical
                                   : kind == PromptKind::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Information;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, m_owner);
    if (topMost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace qmx
