#pragma once

#include <QDateTime>
#include <QString>

namespace qmx {

struct MigrationContext;

// The entry of the folder whose name matches without regard to case, as Windows file names
// do; the folder + the name when there is none.
QString entryIgnoringCase(const QString& folder, const QString& name);
// The latest modification time of the file, or of any file below the folder; invalid for an
// empty folder or a missing path.
QDateTime newestChange(const QString& path);

// Carries files and folders of an old installation into the new one. A target that is not
// older than its source is kept as it is, so that nothing newer of the current installation
// is replaced and a second run changes nothing; an older target is kept under its backup name
// first. Each returns false when the entry could not be carried over (logged).
class DataCopy {
public:
    explicit DataCopy(MigrationContext& context) : m_context(context) {}

    // Copies the file into the folder under its own name.
    bool copyFileReplacing(const QString& source, const QString& targetFolder);
    // Copies the folder into the target folder under its own name; an older target folder is
    // renamed to its backup name as a whole.
    bool copyFolderReplacing(const QString& source, const QString& targetFolder);
    // Copies every file below the source into the same place below the target, file by file.
    bool mergeFolder(const QString& source, const QString& target);

private:
    bool keptAsNewer(const QString& source, const QString& target);
    bool copyFileTo(const QString& source, const QString& target);

    MigrationContext& m_context;
};

}  // namespace qmx
