#include "ui/choice_combo.h"

#include "ui/table_wizard.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace qmx {

void showChoices(QComboBox& box, const ChoiceList& list)
{
    const QSignalBlocker blocker(box);
    box.clear();
    box.setEditable(list.editable());
    // What is typed stays a value of its own; the list's items come from the list alone.
    box.setInsertPolicy(QComboBox::NoInsert);
    box.addItems(list.items());
    box.setCurrentIndex(list.selected());
    if (list.editable())
        box.setEditText(list.text());
}

void bindChoices(QComboBox& box, ChoiceList& list)
{
    QObject::connect(&box, &QComboBox::activated, &box, [&list](int index) { list.select(index); });
    QObject::connect(&box, &QComboBox::editTextChanged, &box, [&list](const QString& text) { list.setText(text); });
}

}  // namespace qmx
