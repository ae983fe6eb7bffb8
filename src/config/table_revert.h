#pragma once

#include <QDomElement>
#include <QFlags>
#include <QString>

namespace qmx {

class ProfileDocumentStore;
class Prompts;

// What a revert takes from the reference table.
enum class TqmRevertOption {
    qmRevertAll = 0x1,              // the whole table, keeping only its ENABLED state
    qmRevertTableDefinition = 0x2,  // its DEFINITION
    qmRevertFieldMappings = 0x4,    // its MAPPINGS
};
Q_DECLARE_FLAGS(TqmRevertOptionSet, TqmRevertOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TqmRevertOptionSet)

// Replaces the table, or parts of it, by the first reference TABLE from the given one on whose
// NAME equals the table's without regard to case. A partial revert keeps the table's other
// children and attributes. False when no reference table matches. The caller saves.
bool RevertTableByNode(QDomElement table, QDomElement referenceTable, TqmRevertOptionSet options);

// Reverts the table from the tables of a definitions file (a bare name lies in the global
// settings folder). A file that is missing or does not parse gives false, with a message when
// prompts are given.
bool RevertTable(ProfileDocumentStore& store, const QString& fileName, const QString& title, QDomElement table,
                 TqmRevertOptionSet options, Prompts* prompts);

}  // namespace qmx
