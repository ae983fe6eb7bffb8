#pragma once

class QComboBox;

namespace qmx {

class ChoiceList;

// Shows the list in the box: its items, its selection and, once editable, its text.
void showChoices(QComboBox& box, const ChoiceList& list);
// Hands what the user picks or types in the box back to the list.
void bindChoices(QComboBox& box, ChoiceList& list);

}  // namespace qmx
