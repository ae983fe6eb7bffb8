/*
 * Edits the current profile's navigation method and its table properties, then hands both to
 * ProfileConfiguration. The opener fills the dialog through its setters; setProfile must supply an
 * element before Save becomes available. Grid row N belongs to m_properties[N], and the grid text
 * is the working copy that is read back on saving. For a property with a lookup, one shared combo
 * box is laid over the value cell and writes the chosen key into it. The profile element is
 * changed only after the configuration has been applied.
 */
#include "ui/frm_profile_properties.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "ui/profile_configuration.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qmx {
namespace {

// Column 0 holds the read-only property name, column 1 the value that is edited.
constexpr int kValueColumn = 1;
// The grid row whose lookup the list holds.
const char* const kLookupRow = "lookupRow";

}  // namespace

TfrmProfileProperties::TfrmProfileProperties(ProfileConfiguration& configuration, db::Connection& DBConnection,
                                             Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_configuration(configuration)
    , m_dbConnection(DBConnection)
    , m_prompts(prompts)
    , m_navigationGroup(new QGroupBox(QStringLiteral("WebStore Navigation"), this))
    , m_cmbNavigationSetting(new QComboBox(m_navigationGroup))
    , m_propertiesGroup(new QGroupBox(QStringLiteral("Properties"), this))
    , m_tableProps(new QTableWidget(0, 2, m_propertiesGroup))
    , m_cmbPropertyValues(new QComboBox(m_tableProps->viewport()))
    , m_btnSaveProfile(new QPushButton(QStringLiteral("Save"), this))
{
    setWindowTitle(QStringLiteral("Current Profile Settings"));
    m_cmbNavigationSetting->setObjectName(QStringLiteral("cmbNavigationSetting"));
    m_cmbNavigationSetting->addItems({QStringLiteral("Use POS Navigation"), QStringLiteral("Use WEB Navigation")});
    auto* navigationLayout = new QVBoxLayout(m_navigationGroup);
    navigationLayout->addWidget(new QLabel(QStringLiteral("Select what navigation method this profile will use:"),
                                           m_navigationGroup));
    navigationLayout->addWidget(m_cmbNavigationSetting);

    m_tableProps->setObjectName(QStringLiteral("TableProps"));
    m_tableProps->setHorizontalHeaderLabels({QStringLiteral("Property Name"), QStringLiteral("Property Value")});
    m_tableProps->horizontalHeader()->setStretchLastSection(true);
    m_tableProps->verticalHeader()->hide();
    m_cmbPropertyValues->setObjectName(QStringLiteral("cmbPropertyValues"));
    m_cmbPropertyValues->hide();
    // -1 means that the box serves no row. Without it the unset property would read as 0, and the
    // first row would be taken as already prepared.
    m_cmbPropertyValues->setProperty(kLookupRow, -1);
    connect(m_tableProps, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { TablePropsSelectCell(row, column); });
    // The activated signal comes only from the user's choice, so filling the box in code does not
    // write to the grid.
    connect(m_cmbPropertyValues, &QComboBox::activated, this, &TfrmProfileProperties::cmbPropertyValuesChange);
    (new QVBoxLayout(m_propertiesGroup))->addWidget(m_tableProps);

    m_btnSaveProfile->setObjectName(QStringLiteral("btnSaveProfile"));
    m_btnSaveProfile->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnSaveProfile, &QPushButton::clicked, this, &TfrmProfileProperties::btnSaveProfileClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnSaveProfile);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_navigationGroup);
    layout->addWidget(m_propertiesGroup, 1);
    layout->addLayout(buttons);
}

void TfrmProfileProperties::setTableProperties(const QList<TableProperty>& properties)
{
    // Keeps the list and the grid rows in the same order, which the cell selection and
    // enteredProperties depend on.
    m_properties = properties;
    m_tableProps->setRowCount(int(properties.size()));
    for (int row = 0; row < m_properties.size(); ++row) {
        auto* name = new QTableWidgetItem(m_properties[row].name);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_tableProps->setItem(row, 0, name);
        m_tableProps->setItem(row, kValueColumn, new QTableWidgetItem(m_properties[row].value));
    }
}

bool TfrmProfileProperties::ProfileNavigationIsConfigurable() const
{
    return m_navigationGroup->isEnabled();
}

void TfrmProfileProperties::setProfileNavigationIsConfigurable(bool configurable)
{
    m_navigationGroup->setEnabled(configurable);
}

bool TfrmProfileProperties::ProfilePropertiesConfigurable() const
{
    // Asks for the group's own hidden flag; isVisible would also be false while the dialog itself
    // is not yet on screen.
    return !m_propertiesGroup->isHidden();
}

void TfrmProfileProperties::setProfilePropertiesConfigurable(bool configurable)
{
    m_propertiesGroup->setVisible(configurable);
}

void TfrmProfileProperties::setProfile(const QDomElement& profile)
{
    // A QDomElement is a handle to a shared node, so the attribute set on saving appears in the
    // document this element came from.
    eleProfile = profile;
    m_btnSaveProfile->setEnabled(!profile.isNull());
}

void TfrmProfileProperties::setUseWebNavigation(bool useWebNavigation)
{
    m_cmbNavigationSetting->setCurrentIndex(useWebNavigation ? 1 : 0);
}

void TfrmProfileProperties::TablePropsSelectCell(int row, int column)
{
    // The row is -1 when the grid has no current cell. Resetting the stored row here makes a later
    // return to the same value cell fill the box again.
    if (column != kValueColumn || row < 0 || row >= m_properties.size()) {
        m_cmbPropertyValues->hide();
        m_cmbPropertyValues->setProperty(kLookupRow, -1);
        return;
    }
    if (row == m_cmbPropertyValues->property(kLookupRow).toInt())
        return;
    m_cmbPropertyValues->clear();
    // Stored for plain properties too, so that a repeated call for the same row ends at the check
    // above.
    m_cmbPropertyValues->setProperty(kLookupRow, row);
    const bool lookup = isLookupProperty(m_properties[row].element);
    m_tableProps->setSelectionBehavior(lookup ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    if (!lookup) {
        m_cmbPropertyValues->hide();
        return;
    }
    fillLookup(row);
    // The rectangle is in viewport coordinates, and the box is a child of the viewport, so it can
    // be used as the geometry unchanged.
    QRect cell = m_tableProps->visualItemRect(m_tableProps->item(row, kValueColumn));
    cell.setWidth(cell.width() + 2);
    m_cmbPropertyValues->setGeometry(cell);
    m_cmbPropertyValues->show();
}

// Runs the property's LOOKUP query and offers its "key=value" lines. Only the first equals sign
// splits a line: "3=Blue=Dark" gives key "3" and text "Blue=Dark".
void TfrmProfileProperties::fillLookup(int row)
{
    const QString sql =
        GetElementContent(m_properties[row].element.firstChildElement(QStringLiteral("LOOKUP")), QString());
    const QString current = m_tableProps->item(row, kValueColumn)->text();
    for (const QString& line : PropertyLookupItems(m_dbConnection, sql)) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        // Only the value is shown; the key is what the property stores.
        m_cmbPropertyValues->addItem(line.section(QLatin1Char('='), 1), key);
    }
    // A stored value that matches no key gives index -1: the box shows no choice and the grid
    // keeps its text until the user picks one.
    m_cmbPropertyValues->setCurrentIndex(m_cmbPropertyValues->findData(current));
}

void TfrmProfileProperties::cmbPropertyValuesChange(int index)
{
    const int row = m_cmbPropertyValues->property(kLookupRow).toInt();
    if (index < 0 || row < 0 || row >= m_tableProps->rowCount())
        return;
    // Writes the key held as item data, not the text the user saw, because the grid must hold what
    // the property stores.
    m_tableProps->item(row, kValueColumn)->setText(m_cmbPropertyValues->itemData(index).toString());
}

QList<TableProperty> TfrmProfileProperties::enteredProperties() const
{
    // Works on a copy, so m_properties keeps the values it was given and each copied entry keeps
    // its element.
    QList<TableProperty> entered = m_properties;
    for (int row = 0; row < entered.size(); ++row)
        entered[row].value = m_tableProps->item(row, kValueColumn)->text();
    return entered;
}

// Checks the entries, applies them, then records the navigation choice. A blank value stops at the
// first such property and leaves the dialog open; a failed apply closes it as rejected.
void TfrmProfileProperties::btnSaveProfileClick()
{
    const QList<TableProperty> entered = enteredProperties();
    // With the properties group hidden, the blank check is skipped and no property list is passed
    // on.
    const bool withProperties = ProfilePropertiesConfigurable();
    if (withProperties) {
        for (const TableProperty& property : entered) {
            if (trimBlanks(property.value).isEmpty()) {
                m_prompts.message(PromptKind::Error, QStringLiteral("Property Value Required"),
                                  QStringLiteral("Please provide a value for the ") + property.name +
                                      QStringLiteral(" property"));
                return;
            }
        }
    }
    // Index 0 is POS and 1 is web navigation, following the order of addItems; the same number is
    // stored in WEBNAVIGATION. It is read even when the group is disabled.
    const int navigation = m_cmbNavigationSetting->currentIndex();
    QString problem;
    bool applied = false;
    try {
        applied = m_configuration.configureProfile(
            navigation == 1, withProperties ? std::optional(entered) : std::nullopt, &problem);
    } catch (const QmxException& e) {
        // An exception leaves applied false, so its message is shown and the dialog then ends with
        // reject.
        problem = e.message();
    }
    // Tested apart from applied, so a problem text that accompanies a successful apply is shown as
    // well.
    if (!problem.isEmpty())
        m_prompts.message(PromptKind::Error, windowTitle(), problem);
    if (!applied) {
        reject();
        return;
    }
    SetXMLAttribAsString(eleProfile, QStringLiteral("WEBNAVIGATION"), QString::number(navigation));
    accept();
}

}  // namespace qmx
