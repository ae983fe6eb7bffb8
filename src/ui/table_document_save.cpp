#include "ui/table_document_save.h"

#include "platform/exception.h"
#include "platform/prompts.h"

namespace qmx {
TableDocumentSave::TableDocumentSave(TableDocumentStorage storage)
    : m_storage(std::move(storage)), m_stored(m_storage.storedDocument())
{
}

bool TableDocumentSave::save(bool stampMTime, Prompts& prompts, const QString& caption)
{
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
    m_stored = m_storage.storedDocument();
    return true;
}

bool sourceExpressionRuns(Prompts& prompts, const std::function<bool()>& test)
{
    try {
        return test();
    } catch (const std::exception& e) {
        prompts.message(PromptKind::Warning, QStringLiteral("Invalid Expression"),
                        QStringLiteral("An error occoured while validating the source expression:\n\n") + exceptionMessage(e)
                            + QStringLiteral("\n\nPlease fix the error and try again"),
                        true);
        return false;
    }
}

}  // namespace qmx
