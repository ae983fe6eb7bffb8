#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace qmx {

class Prompts;

// How the program's table-definition document reaches Tables.XML.
struct TableDocumentStorage {
    // The bytes of Tables.XML as stored now.
    std::function<QByteArray()> storedDocument;
    // Saves the document as Tables.XML with a backup, first stamping MTIME when asked; raises
    // QmxException when it cannot.
    std::function<void(bool stampMTime)> save;
};

// Saves the table definitions for the windows that edit them, unless Tables.XML was changed
// on disk by another program since it was read or last saved here: a save never overwrites a
// document the user has not seen. Every window of one visit saves through the same object, so
// each save is the base of the next.
class TableDocumentSave {
public:
    // Notes Tables.XML as it is now.
    explicit TableDocumentSave(TableDocumentStorage storage);

    // False, after telling the user under the caption why, when Tables.XML changed meanwhile or
    // the save failed.
    bool save(bool stampMTime, Prompts& prompts, const QString& caption);
    // A save was refused because another program had changed Tables.XML: the document in
    // memory is no longer what is stored and should be read again.
    bool changedElsewhere() const { return m_changedElsewhere; }

private:
    TableDocumentStorage m_storage;
    QByteArray m_stored;
    bool m_changedElsewhere = false;
};

// Runs a source expression's one-row test; false, after showing the database's words under
// "Invalid Expression", when it raises, and false when it does not run.
bool sourceExpressionRuns(Prompts& prompts, const std::function<bool()>& test);

}  // namespace qmx
