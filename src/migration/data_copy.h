#pragma once

#include <QString>

namespace qmx {

struct MigrationContext;

// The entry of the folder whose name matches without regard to case, as Windows file names
// do; the folder + the name when there is none.
QString entryIgnoringCase(const QString& folder, const QString& name);

// Carries files and folders of an old installation into the new one: the old installation's
// data replaces what the new one holds, and a replaced target is kept under its backup name.
// A target that already holds the source's content is left alone, so that a second run
// changes nothing. Each returns false when the entry could not be carried over (logged).
class DataCopy {
public:
    explicit DataCopy(MigrationContext& context) : m_context(context) {}

    // Copies the file into the folder under its own name.
    bool copyFileReplacing(const QString& source, const QString& targetFolder);
    // Copies the folder into the target folder under its own name; a differing target folder
    // is renamed to its backup name as a whole.
    bool copyFolderReplacing(const QString& source, const QString& targetFolder);
    // Copies every file below the source into the same place below the target, file by file.
    bool mergeFolder(const QString& source, const QString& target);

private:
    void logLeftAlone(const QString& source, const QString& target);
    bool copyFileTo(const QString& source, const QString& target);

    MigrationContext& m_context;
};

}  // namespace qmx
