#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;

namespace qmx {

class ProfileManagement;
class WebstoreProfiles;

// "WebStore Profile Manager": lists the profiles (the current one bold), adds one, deletes
// one, or closes with LoadSelectedProfile so that the window loads the selected one.
class TfrmProfileManager : public QDialog {
    Q_OBJECT
public:
    // The result of "Load Profile" and of a double-click on a row.
    static constexpr int LoadSelectedProfile = 2;

    TfrmProfileManager(ProfileManagement& management, const WebstoreProfiles& profiles, QWidget* parent = nullptr);

    // The selected row's profile name; empty without a selection.
    QString selectedProfileName() const;

    void refreshProfileList();
    void btnSwitchprofileClick();
    void Button1Click();
    void btnDeleteProfileClick();
    void Button3Click();

private:
    void FormCreate();
    void AddProfileElement(const QString& name);
    void lstProfilesSelectItem();

    ProfileManagement& m_management;
    const WebstoreProfiles& m_profiles;
    QString sDefaultProfileName;
    QTreeWidget* m_lstProfiles;
    QPushButton* m_btnSwitchprofile;
    QPushButton* m_btnDeleteProfile;
};

}  // namespace qmx
