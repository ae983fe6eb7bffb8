#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QLineEdit>

namespace qmx {

// A single-line edit of one document element's text. Without an element it shows
// "Not Available" and cannot be edited.
class TQuillDomElementEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TQuillDomElementEdit(QWidget* parent = nullptr);

    void SetDomElement(const QDomElement& element);
    // The document that makes the text node UpdateElement writes.
    void SetDomDocument(const QDomDocument& document) { m_document = document; }
    const QDomElement& DOMElement() const { return m_element; }

    // Writes the text into the element, in place of its first child node when it has one;
    // false, writing nothing, while the control is disabled.
    bool UpdateElement();

private:
    QDomElement m_element;
    QDomDocument m_document;
};

}  // namespace qmx
