/*
 * Lists profiles as radio buttons in a grid and keeps the element of the one clicked. An entry's
 * button id is its index in m_entryProfiles, so a click leads straight to its element. A null
 * element among them is a valid choice: it defers the creation of a profile until OK is pressed.
 */
#include "ui/frm_select_profile.h"

#include "foundation/string_helpers.h"
#include "ui/profile_management.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qmx {

TfrmSelectProfile::TfrmSelectProfile(ProfileManagement& management, QWidget* parent)
    : QDialog(parent)
    , m_management(management)
    , m_grpProfiles(new QGroupBox(QStringLiteral("Import Credentials to Which Profile ?"), this))
    , m_entryGrid(new QGridLayout(m_grpProfiles))
    , m_entries(new QButtonGroup(this))
    , m_btnOK(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("Import Credentials : Select Profile"));
    m_grpProfiles->setObjectName(QStringLiteral("grpProfiles"));
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // A null selection means "new profile", so it cannot also mean "nothing clicked"; the disabled
    // button keeps the two apart.
    m_btnOK->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // idClicked reports user clicks only; checking a button from code would neither enable OK nor
    // set the profile.
    connect(m_entries, &QButtonGroup::idClicked, this, &TfrmSelectProfile::grpProfilesClick);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmSelectProfile::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grpProfiles);
    layout->addLayout(buttons);
}

void TfrmSelectProfile::addProfile(const QString& caption, const QDomElement& profile)
{
    // The index is read before the append below, which keeps ids and list positions equal.
    const int entry = int(m_entryProfiles.size());
    auto* button = new QRadioButton(menuCaption(caption), m_grpProfiles);
    m_entries->addButton(button, entry);
    // Entries fill the grid row by row: with three columns, entry 4 goes to row 1, column 1.
    m_entryGrid->addWidget(button, entry / kColumns, entry % kColumns);
    m_entryProfiles.append(profile);
}

void TfrmSelectProfile::grpProfilesClick(int entry)
{
    m_btnOK->setEnabled(entry >= 0);
    // value() gives a null element for an index outside the list.
    SetSelectedProfile(m_entryProfiles.value(entry));
}

void TfrmSelectProfile::btnOKClick()
{
    // A profile created here becomes the selection, so the caller reads it from SelectedProfile()
    // like a listed one.
    if (m_selectedProfile.isNull())
        SetSelectedProfile(m_management.askForNewProfile());
    // A cancelled or refused name keeps the dialog open for another choice.
    if (!m_selectedProfile.isNull())
        accept();
}

}  // namespace qmx
