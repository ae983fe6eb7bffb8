#include "ui/frm_table_wizard.h"

#include "platform/qt_printers.h"

#include "support/modal_dialogs.h"
#include "table_wizard_world.h"
#include "ui/frm_filter_properties.h"
#include "ui/frm_join.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace qmx {
namespace {

template <typename Widget>
Widget* child(QWidget& parent, const char* name)
{
    auto* found = parent.findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void click(QWidget& parent, const char* button)
{
    if (auto* found = child<QPushButton>(parent, button))
        found->click();
}

// Picks the item as a user does, so the dialog hears of it.
void choose(QWidget& parent, const char* box, const QString& item)
{
    QComboBox* combo = child<QComboBox>(parent, box);
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

class TableWizardWindow : public test::WizardOnPos, public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(test::PosBackend::SQLite));
        document = test::wizardDocument(QStringLiteral(
            "<TABLES><TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
            "<JOIN LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\">Department</JOIN>"
            "</DEFINITION><MAPPINGS/></TABLE></TABLES>"));
    }
    bool edit() { return editTableDefinition(nullptr, test::tableOf(document), world->environment()); }
};

TEST_F(TableWizardWindow, CancelLeavesTheDocumentAsItWas)
{
    const QString before = document.toString(-1);
    test::answerNextDialog<TfrmTableWizard>([](TfrmTableWizard& wizard) {
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Datasource Configuration - Remote Item Table"));
        EXPECT_EQ(child<QLabel>(wizard, "lblHeading")->text(), QStringLiteral("Welcome"));
        click(wizard, "btnNext");
        click(wizard, "btnNext");
        EXPECT_EQ(child<QLabel>(wizard, "lblHeading")->text(), QStringLiteral("Join Configuration"));
        click(wizard, "btnCancel");
    });
    EXPECT_FALSE(edit());
    EXPECT_EQ(document.toString(-1), before);
}

TEST_F(TableWizardWindow, TheDialogsAddAJoinAndAFilterAndFinishWritesThem)
{
    test::answerNextDialog<TfrmTableWizard>([this](TfrmTableWizard& wizard) {
        child<QCheckBox>(wizard, "chkDontShow")->setChecked(true);
        click(wizard, "btnNext");
        EXPECT_EQ(child<QComboBox>(wizard, "cmbPrimarySourceTable")->currentText(), QStringLiteral("Item"));
        click(wizard, "btnNext");
        auto* joins = child<QTreeWidget>(wizard, "lstJoins");
        ASSERT_EQ(joins->topLevelItemCount(), 1);
        EXPECT_EQ(joins->topLevelItem(0)->text(0),
                  QStringLiteral(" RIGHT OUTER JOIN [Department]  ON Item.DepartmentID = Department.ID"));

        test::answerNextDialog<TfrmJoin>([this](TfrmJoin& join) {
            EXPECT_EQ(join.windowTitle(), QStringLiteral("Join Properties"));
            child<QComboBox>(join, "cmbJoinType")->setCurrentIndex(9);
            choose(join, "cmbTableName", QStringLiteral("Department"));
            child<QCheckBox>(join, "chkUseAlias")->setChecked(true);
            auto* alias = child<QLineEdit>(join, "txtAliasName");
            EXPECT_TRUE(alias->isVisibleTo(&join));
            alias->setText(QStringLiteral("d"));
            Q_EMIT alias->editingFinished();
            choose(join, "cmbLeftField", quoted(QStringLiteral("Item"), QStringLiteral("ID")));
            choose(join, "cmbRightField", quoted(QStringLiteral("d"), QStringLiteral("ID")));
            click(join, "btnValidateJoin");
        });
        click(wizard, "addJoin1");
        ASSERT_EQ(joins->topLevelItemCount(), 2);
        EXPECT_EQ(joins->topLevelItem(1)->text(0),
                  QStringLiteral("INNER JOIN [Department] as [d] ON [Item].[ID] = [d].[ID] "));
        click(wizard, "btnNext");

        test::answerNextDialog<TfrmFilterProperties>([](TfrmFilterProperties& filter) {
            EXPECT_EQ(filter.windowTitle(), QStringLiteral("Filter Properties"));
            EXPECT_EQ(child<QComboBox>(filter, "cmbFilterType")->currentText(), QStringLiteral("AND"));
            child<QPlainTextEdit>(filter, "txtFilter")->setPlainText(QStringLiteral("Item.WebItem = 1"));
            click(filter, "btnValidateFilter");
        });
        click(wizard, "AddFilter1");
        ASSERT_EQ(child<QTreeWidget>(wizard, "lstFilters")->topLevelItemCount(), 1);
        click(wizard, "btnNext");
        EXPECT_EQ(child<QLabel>(wizard, "lblHeading")->text(), QStringLiteral("Configuration Complete!"));
        EXPECT_FALSE(child<QPushButton>(wizard, "btnNext")->isVisibleTo(&wizard));
        click(wizard, "btnFinish");
    });
    EXPECT_TRUE(edit());
    EXPECT_EQ(world->errors(), QStringList());
    EXPECT_EQ(test::xmlText(test::tableOf(document).firstChildElement(QStringLiteral("DEFINITION"))).toStdString(),
              "<DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
              "<JOIN LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\" TYPE=\"2\">Department</JOIN>"
              "<JOIN ALIAS=\"d\" LEFTFIELD=\"[Item].[ID]\" RIGHTFIELD=\"[d].[ID]\" TYPE=\"9\">Department</JOIN>"
              "<FILTER TYPE=\"AND\">Item.WebItem = 1</FILTER></DEFINITION>");
    EXPECT_TRUE(world->settings.ReadBool(QStringLiteral("Settings"), QStringLiteral("DontShowSDKWelcome"), false));
}

}  // namespace
}  // namespace qmx
