#pragma once

#include "common/safe_file.h"
#include "common/xml_helpers.h"
#include "foundation/log_types.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <functional>

namespace qmx {

// One line for the debug log.
using DebugLineFunction = std::function<void(const QString& line)>;

// Loads and saves the profile documents (Tables.XML, StoreConfig.XML, Profiles.XML, the
// navigation documents). A document name that is a full path (absolute, or holding a "/" or
// "\") is taken as given; a bare name lies in the current profile's folder when the document
// is profile-specific, else in the global settings folder.
//
// A save never damages the file it replaces: the text goes to the file's name followed by
// "~new", is synced to disk and must read back as the store reads it (saveXmlFile); when the
// file exists, the oldest "BAK-*" backups beyond 50 (or the number asked for) are deleted and, with a backup asked for,
// the current file is kept under its base name + ".BAK-yyyymmddhhnnss"; then one rename puts
// the new file in place. Any failure leaves the
// file as it was, removes the "~new" file and raises EInOutError. The documents and their
// backups are readable by the owner only.
class ProfileDocumentStore {
public:
    using Clock = std::function<QDateTime()>;

    // Backups kept beside a file before a save adds its own.
    static constexpr int kKeptBackups = 50;
    // The longest profile name: a folder name that leaves room for the documents' paths.
    static constexpr int kMaxProfileNameLength = 100;

    // The clock names the backups (local time); the current time when none is given. Empty
    // log functions log nothing.
    ProfileDocumentStore(const QString& globalSettingsDir, TQuillLogFunction log, DebugLineFunction debugLine,
                         FileSteps fileSteps = {}, Clock clock = {});

    // Holds Profiles.XML, config.xml and one folder per profile; ends with a separator.
    const QString& GlobalSettingsDir() const { return m_globalSettingsDir; }
    // The profile's folder: the global settings folder + the name as stored + a separator.
    // Raises EInOutError, saying what a profile name may be, for a name that is not a single
    // plain folder name (empty, ".", "..", longer than kMaxProfileNameLength, or holding a
    // separator or a control character), so that no profile reaches outside the global
    // settings folder.
    QString GetProfileSettingDir(const QString& profileName) const;
    // The current profile's folder, set on every profile load; the "Default" profile's folder
    // until then.
    const QString& SettingsDir() const { return m_settingsDir; }
    void setSettingsDir(const QString& folder);

    // Where a document name lies (without the migration of LoadXmlFromFile).
    QString documentPath(const QString& fileName, bool profileSpecific) const;

    // Parses the file into the document and returns true. A missing file returns false and
    // leaves the document as it was; so does one that does not read or parse, which is logged
    // in red when logErrors is set. A profile-specific document missing from the profile's
    // folder but present in the global settings folder is moved into the profile's folder. A
    // file from outside the program (a credentials file) is read by the rules of such documents.
    bool LoadXmlFromFile(QDomDocument& document, const QString& title, const QString& fileName, bool profileSpecific,
                         bool logErrors, XmlSource source = XmlSource::OwnFile);
    // Normalises the document and saves its root element as UTF-8 (see the class comment), with
    // keptBackups of the file's backups left before the save adds its own. Nothing happens for a
    // null document.
    void SaveXML(const QDomDocument& document, bool profileSpecific, bool backup, const QString& fileName,
                 int keptBackups = kKeptBackups);
    // The paths of the document's "BAK-*" backups, the newest first.
    QStringList backupsNewestFirst(const QString& fileName, bool profileSpecific) const;
    // The account document as the current profile's StoreConfig.XML, without backup.
    void SaveStoreConfigFile(const QDomDocument& storeData);

    // The name with the extension after its last "." replaced by "." + extension (appended
    // when the name has none).
    static QString ChangeFileExtension(const QString& fileName, const QString& extension);

private:
    // The profile folder for a profile-specific document missing there: the global settings
    // folder's copy moves in; failing that, the folder to look in instead.
    QString locateProfileDocument(const QString& fileName);
    // The backups of the file at that path, the oldest first.
    static QStringList backupsOf(const QString& target);
    void pruneBackups(const QString& target, int keptBackups) const;
    bool keepBackup(const QString& target, QString* error) const;

    QString m_globalSettingsDir;
    QString m_settingsDir;
    TQuillLogFunction m_log;
    DebugLineFunction m_debugLine;
    FileSteps m_fileSteps;
    Clock m_clock;
};

}  // namespace qmx
