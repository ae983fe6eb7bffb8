#pragma once

#include <QDialog>
#include <QDomElement>
#include <QList>
#include <QString>

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QPushButton;

namespace qmx {

class ProfileManagement;

// The choice of the profile that receives an imported credentials file: one of the listed
// profiles, or an entry without a profile that creates a new one when "OK" is pressed.
class TfrmSelectProfile : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectProfile(ProfileManagement& management, QWidget* parent = nullptr);

    // An entry of the choice; a null profile stands for a new one.
    void addProfile(const QString& caption, const QDomElement& profile);

    const QDomElement& SelectedProfile() const { return m_selectedProfile; }
    void SetSelectedProfile(const QDomElement& profile) { m_selectedProfile = profile; }

    void grpProfilesClick(int entry);
    void btnOKClick();

private:
    static constexpr int kColumns = 3;

    ProfileManagement& m_management;
    QGroupBox* m_grpProfiles;
    QGridLayout* m_entryGrid;
    QButtonGroup* m_entries;
    QPushButton* m_btnOK;
    QList<QDomElement> m_entryProfiles;
    QDomElement m_selectedProfile;
};

}  // namespace qmx
