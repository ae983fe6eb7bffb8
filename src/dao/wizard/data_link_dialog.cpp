#include "dao/wizard/data_link_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qmx {

DataLinkDialog::DataLinkDialog(const QString& connectionString, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Data Link Properties"));
    m_text = new QPlainTextEdit(connectionString);
    m_text->setObjectName(QStringLiteral("txtConnectionString"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Connection string:")));
    layout->addWidget(m_text);
    layout->addWidget(buttons);
}

QString DataLinkDialog::connectionString() const
{
    // A line break typed into the editor is no part of any connection string.
    QString text = m_text->toPlainText();
    text.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QString());
    return text.trimmed();
}

}  // namespace qmx
