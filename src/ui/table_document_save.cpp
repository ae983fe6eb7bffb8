/*
 * Guards the saving of Tables.XML against changes made on disk meanwhile, and runs the checks on
 * expressions the user types. TableDocumentSave keeps the stored bytes as its base, compares them
 * before each save and renews them after a successful one. The validation helpers build on each
 * other: runningFieldSource calls sourceExpressionRuns, which calls validationRuns, where
 * exceptions become messages.
 */
#include "ui/table_document_save.h"

#include "common/xml_helpers.h"
#include "platform/exception.h"
#include "platform/prompts.h"

namespace qmx {
// m_stored is read through m_storage, so m_storage has to stay declared before it.
TableDocumentSave::TableDocumentSave(TableDocumentStorage storage)
    : m_storage(std::move(storage)), m_stored(m_storage.storedDocument())
{
}

bool TableDocumentSave::save(bool stampMTime, Prompts& prompts, const QString& caption)
{
    // Once a foreign change is seen, this object refuses every later save, even if the file
    // returns to the old bytes.
    if (m_changedElsewhere || m_storage.storedDocument() != m_stored) {
        m_changedElsewhere = true;
        prompts.message(PromptKind::Error, caption,
                        QStringLiteral("The table definitions were changed on disk while they were being edited. "
                                       "Your changes were not saved; open the window again to edit the definitions "
                                       "as they are now."));
        return false;
    }
    try {
        m_storage.save(stampMTime);
    } catch (const std::exception& e) {
        prompts.message(PromptKind::Error, caption, QStringLiteral("The table definitions could not be saved: ") + exceptionMessage(e));
        return false;
    }
    // Read back instead of assumed, since the save may stamp MTIME; with the old base the next
    // save would take this one for a foreign change.
    m_stored = m_storage.storedDocument();
    return true;
}

// A test that returns false shows no message here; only an exception does.
bool validationRuns(Prompts& prompts, const QString& leadIn, const std::function<bool()>& test)
{
    try {
        return test();
    } catch (const std::exception& e) {
        prompts.message(PromptKind::Warning, QStringLiteral("Invalid Expression"),
                        leadIn + QStringLiteral(":\n\n") + exceptionMessage(e)
                            + QStringLiteral("\n\nPlease fix the error and try again"),
                        true);
        return false;
    }
}

bool sourceExpressionRuns(Prompts& prompts, const std::function<bool()>& test)
{
    return validationRuns(prompts, QStringLiteral("An error occoured while validating the source expression"), test);
}

std::optional<QString> runningFieldSource(Prompts& prompts, const QString& source,
                                          const std::function<bool(const QString& trimmed)>& test)
{
    const QString trimmed = trimBlanks(source);
    if (trimmed.isEmpty()) {
        prompts.message(PromptKind::Error, QStringLiteral("Error"), QStringLiteral("You must enter a field source"), true);
        return std::nullopt;
    }
    if (!sourceExpressionRuns(prompts, [&] { return test(trimmed); }))
        return std::nullopt;
    return trimmed;
}

}  // namespace qmx
