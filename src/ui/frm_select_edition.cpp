/*
 * Shows the added captions as radio buttons and returns the one picked. Editions are added before
 * the dialog is shown, and chosenEdition() is read after it was accepted. Each button's id is the
 * index of its caption in m_captions, which links the two.
 */
#include "ui/frm_select_edition.h"

#include "foundation/string_helpers.h"
#include "platform/prompts.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qmx {

TfrmSelectEdition::TfrmSelectEdition(Prompts& prompts, QWidget* parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_grpEditions(new QGroupBox(QStringLiteral("Editions"), this))
    , m_editions(new QButtonGroup(this))
{
    setWindowTitle(QStringLiteral("Select Edition"));
    m_grpEditions->setObjectName(QStringLiteral("grpEditions"));
    // The layout installs itself on the group box; addEdition reaches it through layout().
    new QVBoxLayout(m_grpEditions);
    auto* confirm = new QPushButton(QStringLiteral("Confirm"), this);
    confirm->setObjectName(QStringLiteral("Button1"));
    connect(confirm, &QPushButton::clicked, this, &TfrmSelectEdition::Button1Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grpEditions);
    layout->addWidget(confirm, 0, Qt::AlignRight);
}

void TfrmSelectEdition::addEdition(const QString& caption)
{
    auto* button = new QRadioButton(menuCaption(caption), m_grpEditions);
    // The id is taken before the caption is appended, so the first button gets 0 and matches index
    // 0.
    m_editions->addButton(button, int(m_captions.size()));
    m_captions.append(caption);
    m_grpEditions->layout()->addWidget(button);
}

std::optional<QString> TfrmSelectEdition::chosenEdition() const
{
    // checkedId() is -1 while no button is checked.
    const int chosen = m_editions->checkedId();
    if (chosen < 0)
        return std::nullopt;
    // The caption is returned as it was added, not as the button text that went through
    // menuCaption.
    return m_captions.at(chosen);
}

void TfrmSelectEdition::Button1Click()
{
    if (!chosenEdition()) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Invalid Edition Selection"),
                          QStringLiteral("Please select an edition"));
        return;
    }
    accept();
}

}  // namespace qmx
