/*
 * Holds one order's XML in a plain text editor and remembers whether it was changed since it was
 * loaded. Nothing is stored here: Accepted tells the caller to read orderXml() and save it.
 * SetOrderNumber() belongs before showing, because the save question names the order.
 */
#include "ui/frm_fix_order_edit_order_xml.h"

#include "platform/prompts.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qmx {

TfrmFixOrderEditOrderXML::TfrmFixOrderEditOrderXML(Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_memo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmFixOrderEditOrderXML"));
    setWindowTitle(QStringLiteral("Editing WebOrder XML"));
    resize(640, 480);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_memo);
    // Any edit sets the flag, and undoing it does not clear it again.
    connect(m_memo, &QPlainTextEdit::textChanged, this, [this] { m_modified = true; });
}

void TfrmFixOrderEditOrderXML::SetOrderNumber(const QString& number)
{
    m_orderNumber = number;
    setWindowTitle(QStringLiteral("Editing %1").arg(number));
}

void TfrmFixOrderEditOrderXML::setOrderXml(const QString& xml)
{
    m_memo->setPlainText(xml);
    // setPlainText() emits textChanged, which sets the flag, so it is cleared afterwards; the
    // other way round, closing an untouched order would ask to save it.
    m_modified = false;
}

QString TfrmFixOrderEditOrderXML::orderXml() const
{
    return m_memo->toPlainText();
}

void TfrmFixOrderEditOrderXML::reject()
{
    if (!m_modified) {
        QDialog::reject();
        return;
    }
    switch (m_prompts.ask(PromptKind::Warning, QStringLiteral("Unsaved Changes"),
                          QStringLiteral("Save Changes for ") + m_orderNumber + QStringLiteral(" to database?"), true)) {
    case PromptAnswer::Yes:
        accept();
        break;
    case PromptAnswer::No:
        QDialog::reject();
        break;
    // The window stays visible, so Qt ignores a click on its close button too, and the edited text
    // is kept.
    case PromptAnswer::Cancel:
        break;
    }
}

}  // namespace qmx
