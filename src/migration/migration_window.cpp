/*
 * Builds a fixed-size window from a header, a list and a button, and lets the caller change the
 * header text and append lines.
 */
#include "migration/migration_window.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

// The window flags ask for a title bar without the default system menu and buttons. The child
// widgets start without a parent; adding them to the layout makes the window their owner.
MigrationWindow::MigrationWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , lblHeader(new QLabel(QStringLiteral("Preparing to start Qmx Sync Service migration...")))
    , lstMigrationLog(new QListWidget)
    , btnFinish(new QPushButton(QStringLiteral("Finish")))
{
    setWindowTitle(QStringLiteral("Qmx Sync Migration"));
    btnFinish->setEnabled(false);
    connect(btnFinish, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addWidget(lstMigrationLog);
    layout->addWidget(btnFinish, 0, Qt::AlignRight);
    setFixedSize(560, 380);
}

void MigrationWindow::setHeader(const QString& text)
{
    lblHeader->setText(text);
}

void MigrationWindow::AddLogLine(const QString& line)
{
    lstMigrationLog->addItem(line);
    lstMigrationLog->scrollToBottom();
}

}  // namespace qmx
