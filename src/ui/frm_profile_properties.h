#pragma once

#include "config/table_definitions.h"

#include <QDialog>
#include <QDomElement>
#include <QList>

class QComboBox;
class QGroupBox;
class QPushButton;
class QTableWidget;

namespace qmx {

class ProfileConfiguration;
class Prompts;
namespace db {
class Connection;
}

// "Current Profile Settings": the current profile's navigation (the POS's own or the web
// store's) and the values of the table properties. A lookup property offers the results of
// its query in a list over its value cell and stores the chosen key. Save applies both through
// the configuration and closes with OK when the navigation was applied.
class TfrmProfileProperties : public QDialog {
    Q_OBJECT
public:
    // Lookup queries run on the connection (the POS database).
    TfrmProfileProperties(ProfileConfiguration& configuration, db::Connection& DBConnection, Prompts& prompts,
                          QWidget* parent = nullptr);

    // One grid line per property, its value editable.
    void setTableProperties(const QList<TableProperty>& properties);
    bool ProfileNavigationIsConfigurable() const;
    void setProfileNavigationIsConfigurable(bool configurable);
    // The visibility of the properties group.
    bool ProfilePropertiesConfigurable() const;
    void setProfilePropertiesConfigurable(bool configurable);
    // The profile that takes the navigation choice; Save is enabled only with one.
    void setProfile(const QDomElement& profile);
    void setUseWebNavigation(bool useWebNavigation);

    void btnSaveProfileClick();
    // Shows the lookup list over a selected value cell of a lookup property.
    void TablePropsSelectCell(int row, int column);
    void cmbPropertyValuesChange(int index);

private:
    // The grid's lines with the values as entered.
    QList<TableProperty> enteredProperties() const;
    void fillLookup(int row);

    ProfileConfiguration& m_configuration;
    db::Connection& m_dbConnection;
    Prompts& m_prompts;
    QDomElement eleProfile;
    QList<TableProperty> m_properties;
    QGroupBox* m_navigationGroup;
    QComboBox* m_cmbNavigationSetting;
    QGroupBox* m_propertiesGroup;
    QTableWidget* m_tableProps;
    QComboBox* m_cmbPropertyValues;
    QPushButton* m_btnSaveProfile;
};

}  // namespace qmx
