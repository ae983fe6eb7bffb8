#pragma once

#include "foundation/log_types.h"
#include "shell/diagnostic_masking.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qmx {

class RegistryKey;
class SqlSession;

// The diagnostic package: the log view, dumps of the POS tables support looks at, a report of
// the installation and copies of the profile documents, packed into one cabinet on the desktop.
// Nothing secret goes in readable: every file is masked, by names and by the values of the
// secrets the program knows, and the exception picture goes in as its pixels alone.
class DiagnosticPackage {
public:
    struct Folders {
        QString temp;             // the system's temporary folder
        QString desktop;          // where the cabinet goes
        QString logs;             // may be missing
        QString program;          // folder of the program file
        QString profileSettings;  // holds the current profile's Tables.XML
        QString globalSettings;   // holds Profiles.XML
    };
    struct Sources {
        QString profileName;
        // The POS connection string; it names the database.
        QString connectionString;
        // Saves the log view in the list-view file format; raises on failure.
        std::function<void(const QString& path)> saveLogView;
        // The select of every row of a POS table, its name quoted for the back end.
        std::function<QString(const QString& table)> selectAll;
        // The column catalogue query of the product-attribute table (columns "name", "type").
        std::function<QString()> attributeColumns;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // Every secret the program knows (passwords, built-in keys), masked wherever it stands;
        // the values the documents give to names like a secret join them (namedSecretValues).
        QStringList secrets;
    };

    // The tables dumped, in this order.
    static const QStringList& aryBackupTables();
    // "Qmx Sync Diagnostic Info.dxp"
    static QString cabinetFileName();
    // "\SOFTWARE\Microsoft\Retail Management System\Store Operations\Hooks" (local machine)
    static QString hooksKeyPath();

    DiagnosticPackage(Folders folders, Sources sources, SqlSession& pos, TQuillLogFunction log);

    // Builds the package and writes the cabinet, replacing an older one. The cabinet's path,
    // or empty with the reason in *error (no cabinet is left then). Parts that cannot be read
    // are left out and logged.
    QString build(QString* error);

private:
    void dumpTables(const QString& folder);
    bool writeDetails(const QString& path, const QString& databaseName, QString* error);
    QStringList hookLines() const;
    QStringList attributeLines();
    void saveLogView(const QString& path);
    // A document read before anything is written, so that its secrets are known to every file.
    struct SourceDocument {
        QDomDocument document;  // null when missing or unreadable
        QString error;          // why it is unreadable
    };
    static SourceDocument readSource(const QString& path);
    void copyDocument(const SourceDocument& source, const QString& target);
    void copyExceptionFiles(const QString& folder);
    void leftOut(const QString& reason);

    Folders m_folders;
    Sources m_sources;
    KnownSecrets m_secrets;
    SqlSession& m_pos;
    TQuillLogFunction m_log;
};

// The database the connection string opens: its Initial Catalog or Database, or an SQLite
// file's base name; empty when it names none.
QString defaultDatabaseName(const QString& connectionString);
// "%d=%s(type:%s,param:%s)" of the hook key with that number.
QString hookLine(int number, const RegistryKey& hook);
// The name of a hook type number; -1 and an unreadable number are "Disabled", a number
// without a name is given as it is.
QString hookTypeName(std::optional<qint64> type);
QString hookParameterName(std::optional<qint64> parameter);

}  // namespace qmx
