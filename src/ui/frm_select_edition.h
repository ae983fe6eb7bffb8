#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

class QButtonGroup;
class QGroupBox;

namespace qmx {

class Prompts;

// "Select Edition": one of the edition captions the web store offers. "Confirm" closes with
// OK once one is chosen; closing the window any other way gives no edition.
class TfrmSelectEdition : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectEdition(Prompts& prompts, QWidget* parent = nullptr);

    void addEdition(const QString& caption);
    // The chosen caption; nothing before a choice.
    std::optional<QString> chosenEdition() const;

    void Button1Click();

private:
    Prompts& m_prompts;
    QGroupBox* m_grpEditions;
    QButtonGroup* m_editions;
    QStringList m_captions;  // by button id
};

}  // namespace qmx
