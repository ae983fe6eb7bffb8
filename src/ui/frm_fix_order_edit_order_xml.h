#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace qmx {

class Prompts;

// "Editing WebOrder XML": the order XML in one editor filling the window. Closing it after a
// change asks whether to save: Yes closes with Accepted, No with Rejected, Cancel keeps it open.
class TfrmFixOrderEditOrderXML : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFixOrderEditOrderXML(Prompts& prompts, QWidget* parent = nullptr);

    void SetOrderNumber(const QString& number);
    // Shows the text unchanged; the modified flag starts cleared.
    void setOrderXml(const QString& xml);
    QString orderXml() const;
    bool modified() const { return m_modified; }

    // Every way of closing the window but Yes comes here.
    void reject() override;

private:
    Prompts& m_prompts;
    QPlainTextEdit* m_memo;
    QString m_orderNumber;
    bool m_modified = false;
};

}  // namespace qmx
