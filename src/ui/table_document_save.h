#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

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

// Runs a validation of what the user typed; false, after showing the lead-in and the
// database's words under "Invalid Expression", when it raises, and false when it does not run.
bool validationRuns(Prompts& prompts, const QString& leadIn, const std::function<bool()>& test);
// validationRuns of a source expression's one-row test.
bool sourceExpressionRuns(Prompts& prompts, const std::function<bool()>& test);
// The source expression typed for a field mapping, trimmed, once it is not empty and its
// one-row test runs (sourceExpressionRuns); nothing, after telling the user why, otherwise.
std::optional<QString> runningFieldSource(Prompts& prompts, const QString& source,
                                          const std::function<bool(const QString& trimmed)>& test);

}  // namespace qmx
