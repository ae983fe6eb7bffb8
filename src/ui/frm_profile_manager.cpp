/*
 * Lists the web store profiles found in the profile XML and lets the user load, add or delete one.
 * Rows are rebuilt from WebstoreProfiles, while adding and deleting go through ProfileManagement.
 * Loading an existing row only ends the dialog with LoadSelectedProfile, and the opener then takes
 * the name from selectedProfileName; a newly added profile is loaded from here before the dialog
 * closes. The load and delete buttons follow the list's selection.
 */
#include "ui/frm_profile_manager.h"

#include "config/webstore_profiles.h"
#include "ui/profile_management.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qmx {

TfrmProfileManager::TfrmProfileManager(ProfileManagement& management, const WebstoreProfiles& profiles,
                                       QWidget* parent)
    : QDialog(parent)
    , m_management(management)
    , m_profiles(profiles)
    , m_lstProfiles(new QTreeWidget(this))
    , m_btnSwitchprofile(new QPushButton(QStringLiteral("Load Profile"), this))
    , m_btnDeleteProfile(new QPushButton(QStringLiteral("Delete Profile"), this))
{
    setWindowTitle(QStringLiteral("WebStore Profile Manager"));
    m_lstProfiles->setObjectName(QStringLiteral("lstProfiles"));
    m_lstProfiles->setHeaderLabels({QStringLiteral("Profile Name")});
    m_lstProfiles->setRootIsDecorated(false);
    m_lstProfiles->header()->setStretchLastSection(true);
    m_btnSwitchprofile->setObjectName(QStringLiteral("btnSwitchprofile"));
    m_btnDeleteProfile->setObjectName(QStringLiteral("btnDeleteProfile"));
    auto* add = new QPushButton(QStringLiteral("Add Profile"), this);
    add->setObjectName(QStringLiteral("Button1"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button3"));

    connect(m_lstProfiles, &QTreeWidget::itemSelectionChanged, this, &TfrmProfileManager::lstProfilesSelectItem);
    // The first click of a double-click has already selected the row, so the handler finds it
    // through the selection and needs none of the signal's arguments.
    connect(m_lstProfiles, &QTreeWidget::itemDoubleClicked, this, &TfrmProfileManager::btnSwitchprofileClick);
    connect(m_btnSwitchprofile, &QPushButton::clicked, this, &TfrmProfileManager::btnSwitchprofileClick);
    connect(add, &QPushButton::clicked, this, &TfrmProfileManager::Button1Click);
    connect(m_btnDeleteProfile, &QPushButton::clicked, this, &TfrmProfileManager::btnDeleteProfileClick);
    connect(close, &QPushButton::clicked, this, &TfrmProfileManager::Button3Click);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_btnSwitchprofile, add, m_btnDeleteProfile, close})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("WebStore Profiles allow you synchronize multiple WebStores from a single instance of Qmx Sync."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(m_lstProfiles);
    layout->addLayout(buttons);
    // Runs last because filling the list also sets the state of both row buttons.
    FormCreate();
}

void TfrmProfileManager::FormCreate()
{
    refreshProfileList();
}

QString TfrmProfileManager::selectedProfileName() const
{
    const QList<QTreeWidgetItem*> selected = m_lstProfiles->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

void TfrmProfileManager::refreshProfileList()
{
    // Read before any row is added, since AddProfileElement compares each name with it to choose
    // the bold row.
    sDefaultProfileName = m_profiles.GetWebstoreProfileName();
    m_lstProfiles->clear();
    for (QDomElement profile = m_profiles.ProfileXML().documentElement().firstChildElement(QStringLiteral("PROFILE"));
         !profile.isNull(); profile = profile.nextSiblingElement(QStringLiteral("PROFILE")))
        AddProfileElement(WebstoreProfiles::profileName(profile));
    // Buttons start out enabled and a first fill selects nothing, so no selection signal would
    // disable them; the direct call does.
    lstProfilesSelectItem();
}

void TfrmProfileManager::AddProfileElement(const QString& name)
{
    // Passing the tree as parent appends the row and hands its ownership to the tree.
    auto* row = new QTreeWidgetItem(m_lstProfiles, {name});
    QFont font = row->font(0);
    // Case is ignored, so a current profile "Main" also marks a row named "MAIN".
    font.setBold(name.compare(sDefaultProfileName, Qt::CaseInsensitive) == 0);
    row->setFont(0, font);
}

void TfrmProfileManager::lstProfilesSelectItem()
{
    const bool selected = !m_lstProfiles->selectedItems().isEmpty();
    m_btnSwitchprofile->setEnabled(selected);
    m_btnDeleteProfile->setEnabled(selected);
}

void TfrmProfileManager::btnSwitchprofileClick()
{
    if (!selectedProfileName().isEmpty())
        done(LoadSelectedProfile);
}

void TfrmProfileManager::Button1Click()
{
    const QDomElement added = m_management.askForNewProfile();
    if (added.isNull())
        return;
    m_management.loadProfile(WebstoreProfiles::profileName(added));
    // The new profile is already loaded, so the dialog must not end with LoadSelectedProfile,
    // which would ask the opener to load the selected row instead.
    reject();
}

void TfrmProfileManager::btnDeleteProfileClick()
{
    const QString name = selectedProfileName();
    if (name.isEmpty())
        return;
    // When deleteProfile returns false the list is left alone, and the selection with it.
    if (m_management.deleteProfile(name))
        refreshProfileList();
}

void TfrmProfileManager::Button3Click()
{
    reject();
}

}  // namespace qmx
