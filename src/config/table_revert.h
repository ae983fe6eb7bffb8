#pragma once

#include "common/qmx_consts.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <optional>

namespace qmx {

class ProfileDocumentStore;
class Prompts;

// Replaces the table, or parts of it (qmRevertAll: the whole table, keeping only its ENABLED
// state), by the first reference TABLE from the given one on whose
// NAME equals the table's without regard to case. A partial revert keeps the table's other
// children and attributes. False when no reference table matches. The caller saves.
bool RevertTableByNode(QDomElement table, QDomElement referenceTable, TqmRevertOptionSet options);

// A definitions file (a bare name lies in the global settings folder); nothing when it is
// missing or does not parse.
std::optional<QDomDocument> LoadReferenceTables(ProfileDocumentStore& store, const QString& fileName,
                                                const QString& title);
// The first reference TABLE of a definitions document: TABLES/TABLE, or the root itself when
// it is a TABLE; null when there is none.
QDomElement firstReferenceTable(const QDomDocument& reference);

// Reverts the table from the tables of a definitions file (a bare name lies in the global
// settings folder). A file that is missing or does not parse gives false, with a message when
// prompts are given.
bool RevertTable(ProfileDocumentStore& store, const QString& fileName, const QString& title, QDomElement table,
                 TqmRevertOptionSet options, Prompts* prompts);

}  // namespace qmx
