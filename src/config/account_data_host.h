#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

// What the account data sets off outside this area; the main window implements it.
class AccountDataHost {
public:
    virtual ~AccountDataHost() = default;

    // A command of the web store: its name upper-cased and the element's text.
    virtual void processLocalCommand(const QString& command, const QString& text) = 0;
    // Applies a server migration (the MIGRATION element) to the table definitions.
    virtual void migrateTables(const QDomElement& migration) = 0;
    // Empties every checksum cache table of the current profile without asking.
    virtual void purgeCache() = 0;
    // The current PROFILE element of Profiles.XML; null when there is none.
    virtual QDomElement currentSyncProfile() = 0;
    // Saves Profiles.XML; raises QmxException when it cannot.
    virtual void saveWebstoreSyncProfiles() = 0;
    // Fills the summary view from the table definitions when it shows nothing.
    virtual void fillEmptySummary() = 0;
    // The edition shown in the caption and status bar.
    virtual void RefreshProductEdition() = 0;
    virtual void showTableDesignerCommand(bool visible) = 0;
    virtual void showPasswordEncryptionCommand(bool visible) = 0;
    // Offers the edition captions; the chosen caption, or nothing when closed without a choice.
    virtual std::optional<QString> selectEdition(const QStringList& captions) = 0;
    // Ends the program, first showing the message when there is one.
    virtual void endProgram(const QString& fatalMessage) = 0;
    // Gives table properties without a value their defaults.
    virtual void fillEmptyTableProperties() = 0;
    // Checks the sync helper program's configuration.
    virtual void checkHelperConfig() = 0;
    // Records the mail-template files in the POS database.
    virtual void rescanMailTemplates() = 0;
};

}  // namespace qmx
