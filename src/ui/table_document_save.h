#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <functional>

namespace qmx {

class Prompts;

// Where a dialog's copy of the table-definition document goes on OK.
struct TableDocumentStorage {
    // The bytes of Tables.XML as stored now.
    std::function<QByteArray()> storedDocument;
    // Takes the edited document and saves it as Tables.XML with a new MTIME and a backup;
    // raises QmxException when it cannot.
    std::function<void(const QDomDocument& document)> save;
};

// Saves a dialog's edited copy of the table definitions, unless Tables.XML changed on disk since
// the copy was taken: the user's edits never overwrite a document they have not seen.
class TableDocumentSave {
public:
    // Notes Tables.XML as it is now, when the copy is taken.
    explicit TableDocumentSave(TableDocumentStorage storage);

    // Hands the document on to be saved; false, after telling the user under the caption why,
    // when Tables.XML changed meanwhile or the save failed. A saved document is the new base.
    bool save(const QDomDocument& document, Prompts& prompts, const QString& caption);

private:
    TableDocumentStorage m_storage;
    QByteArray m_storedAtOpen;
};

// Runs a source expression's one-row test; false, after showing the database's words under
// "Invalid Expression", when it raises, and false when it does not run.
bool sourceExpressionRuns(Prompts& prompts, const std::function<bool()>& test);

}  // namespace qmx
