/*
 * Ties a line edit to one DOM element: SetDomElement shows its text, and UpdateElement writes the
 * edited text back through a node made by the document given to SetDomDocument.
 */
#include "ui/quill_dom_element_edit.h"

namespace qmx {

TQuillDomElementEdit::TQuillDomElementEdit(QWidget* parent) : QLineEdit(parent) {}

void TQuillDomElementEdit::SetDomElement(const QDomElement& element)
{
    // The copy refers to the same node, so UpdateElement changes the caller's tree.
    m_element = element;
    setEnabled(!element.isNull());
    setText(element.isNull() ? QStringLiteral("Not Available") : element.text());
}

bool TQuillDomElementEdit::UpdateElement()
{
    if (!isEnabled() || m_element.isNull())
        return false;
    const QDomText node = m_document.createTextNode(text());
    if (m_element.hasChildNodes())
        m_element.replaceChild(node, m_element.firstChild());
    else
        m_element.appendChild(node);
    return true;
}

}  // namespace qmx
