#include "shell/diagnostic_package.h"

#include "common/xml_helpers.h"
#include "dao/sql_session.h"
#include "platform/db/connection_string.h"
#include "platform/db/secret_masking.h"
#include "platform/registry.h"
#include "shell/cabinet_writer.h"
#include "shell/csv_table_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>

namespace qmx {
namespace {

QString filePath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

}  // namespace

const QStringList& DiagnosticPackage::aryBackupTables()
{
    static const QStringList tables{
        QStringLiteral("shippingservice"), QStringLiteral("shippingcarrier"),
        QStringLiteral("category"),        QStringLiteral("department"),
        QStringLiteral("itemclass"),       QStringLiteral("itemclasscomponent"),
        QStringLiteral("item"),            QStringLiteral("quillbay_categorypictures"),
        QStringLiteral("cartwire"),        QStringLiteral("quillbay_kextable")};
    return tables;
}

QString DiagnosticPackage::cabinetFileName()
{
    return QStringLiteral("Qmx Sync Diagnostic Info.dxp");
}

QString DiagnosticPackage::hooksKeyPath()
{
    return QStringLiteral("\\SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Hooks");
}

DiagnosticPackage::DiagnosticPackage(Folders folders, Sources sources, SqlSession& pos, TQuillLogFunction log)
    : m_folders(std::move(folders)),
      m_sources(std::move(sources)),
      m_pos(pos),
      m_log(std::move(log))
{
}

QString DiagnosticPackage::build(QString* error)
{
    // A private folder of its own, not a fixed name in a temporary folder other users can
    // write to; it goes with everything in it when the package is done.
    QTemporaryDir base(filePath(m_folders.temp, QStringLiteral("Qmx Diagnostic-XXXXXX")));
    if (!base.isValid()) {
        *error = QStringLiteral("The diagnostic folder cannot be created in %1: %2").arg(m_folders.temp,
                                                                                         base.errorString());
        return {};
    }
    const QString databaseName = defaultDatabaseName(m_sources.connectionString);
    // The database name becomes one folder name, never a path.
    const QString folder = filePath(base.path(), QFileInfo(databaseName).fileName());
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The diagnostic folder %1 cannot be created").arg(folder);
        return {};
    }

    const SourceDocument tables = readSource(filePath(m_folders.profileSettings, QStringLiteral("Tables.XML")));
    const SourceDocument profiles = readSource(filePath(m_folders.globalSettings, QStringLiteral("Profiles.XML")));
    // The settings go in nowhere, but their secrets may stand in any file that does.
    const SourceDocument settings = readSource(filePath(m_folders.globalSettings, QStringLiteral("config.xml")));
    QStringList secrets = m_sources.secrets;
    for (const SourceDocument* source : {&tables, &profiles, &settings})
        secrets += namedSecretValues(source->document);
    m_secrets = KnownSecrets(secrets);
    if (!settings.error.isEmpty())
        m_log(QStringLiteral("The diagnostic package masks no secret of the settings by value: ") + settings.error,
              LogColor::Purple);

    saveLogView(filePath(folder, m_sources.profileName + QStringLiteral(".qmlog")));
    dumpTables(folder);
    if (!writeDetails(filePath(folder, QStringLiteral("details.ini")), databaseName, error))
        return {};
    copyDocument(tables, filePath(folder, QStringLiteral("tables.xml")));
    copyDocument(profiles, filePath(folder, QStringLiteral("profiles.xml")));
    copyExceptionFiles(folder);

    const QString cabinet = filePath(m_folders.desktop, cabinetFileName());
    // A desktop that was never used may not exist yet; when it cannot be made, the write says so.
    QDir().mkpath(m_folders.desktop);
    if (!writeCabinet(cabinet, base.path(), error))
        return {};
    return cabinet;
}

void DiagnosticPackage::saveLogView(const QString& path)
{
    QString error;
    try {
        m_sources.saveLogView(path);
        if (copyMaskedListViewFile(path, path, m_secrets, &error))
            return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Whatever was saved unmasked stays out.
    QFile::remove(path);
    leftOut(QStringLiteral("The log view: ") + error);
}

void DiagnosticPackage::dumpTables(const QString& folder)
{
    // A blob is masked as the bytes it holds, before the dump encodes it.
    const CsvTableFile::ValueFilter maskSecretColumns{
        .text = [this](const QString& column, const QString& value) {
            return namesSecret(column) ? db::kSecretMask : m_secrets.mask(value);
        },
        .bytes = [this](const QString& column, const QByteArray& value) {
            return namesSecret(column) ? db::kSecretMask.toUtf8() : m_secrets.maskBytes(value);
        }};
    for (const QString& table : aryBackupTables()) {
        QString error;
        try {
            const SqlRows rows = m_pos.open(m_sources.selectAll(table), {});
            if (CsvTableFile::save(filePath(folder, QStringLiteral("table_") + table + QStringLiteral(".csv")), rows,
                                   maskSecretColumns, &error))
                continue;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        leftOut(QStringLiteral("The table %1: %2").arg(table, m_secrets.mask(error)));
    }
}

bool DiagnosticPackage::writeDetails(const QString& path, const QString& databaseName, QString* error)
{
    QStringList lines{QStringLiteral("[Details]"),
                      QStringLiteral("DateCaptured=") + regionalDateTimeText(m_sources.now()),
                      QStringLiteral("DataDirPath=") + filePath(m_folders.program, QStringLiteral("Data"))
                          + QLatin1Char('/'),
                      QStringLiteral("DatabaseName=") + databaseName,
                      QString(),
                      QStringLiteral("[Hooks]")};
    lines += hookLines();
    lines << QString() << QStringLiteral("[KexFields]");
    lines += attributeLines();
    for (QString& line : lines)
        line = m_secrets.mask(line);
    return saveCrlfLines(path, lines, error);
}

QStringList DiagnosticPackage::hookLines() const
{
    const RegistryKey hooks(RegistryRoot::LocalMachine, hooksKeyPath());
    const int count = hooks.readString(QStringLiteral("Count")).toInt();
    QStringList lines;
    for (int number = 0; number < count; ++number) {
        const RegistryKey hook(RegistryRoot::LocalMachine,
                               hooksKeyPath() + QStringLiteral("\\%1").arg(number, 3, 10, QLatin1Char('0')));
        if (hook.exists())
            lines.append(hookLine(number, hook));
    }
    return lines;
}

QStringList DiagnosticPackage::attributeLines()
{
    QStringList lines;
    try {
        const SqlRows columns = m_pos.open(m_sources.attributeColumns(), {});
        for (qsizetype row = 0; row < columns.size(); ++row)
            lines.append(columns.field(row, QStringLiteral("name")).asString() + QLatin1Char('=')
                         + columns.field(row, QStringLiteral("type")).asString());
    } catch (const std::exception& e) {
        leftOut(QStringLiteral("The product-attribute columns: ") + m_secrets.mask(QString::fromUtf8(e.what())));
    }
    return lines;
}

DiagnosticPackage::SourceDocument DiagnosticPackage::readSource(const QString& path)
{
    SourceDocument source;
    if (QFileInfo::exists(path))
        source.document = readOwnDocument(path, &source.error);
    return source;
}

void DiagnosticPackage::copyDocument(const SourceDocument& source, const QString& target)
{
    QString error = source.error;
    if (!source.document.isNull())
        saveMaskedDocument(source.document.cloneNode().toDocument(), target, m_secrets, &error);
    if (!error.isEmpty())
        leftOut(error);
}

void DiagnosticPackage::copyExceptionFiles(const QString& folder)
{
    // A picture may carry texts beside its pixels (a comment, EXIF, XMP) that no mask reads.
    const QString picture = filePath(m_folders.logs, QStringLiteral("exception.jpg"));
    QString error;
    if (QFileInfo::exists(picture)
        && !copyPicturePixels(picture, filePath(folder, QStringLiteral("exception.jpg")), &error))
        leftOut(error);

    // The exception log is the log view saved at a fault; its lines quote messages, which may
    // quote connection strings or statements.
    const QString log = filePath(m_folders.logs, QStringLiteral("exception.log"));
    error.clear();
    if (QFileInfo::exists(log)
        && !copyMaskedListViewFile(log, filePath(folder, QStringLiteral("exception.log")), m_secrets, &error))
        leftOut(error);
}

void DiagnosticPackage::leftOut(const QString& reason)
{
    m_log(QStringLiteral("Left out of the diagnostic package: ") + reason, LogColor::Purple);
}

QString defaultDatabaseName(const QString& connectionString)
{
    for (const QString& key : {QStringLiteral("Initial Catalog"), QStringLiteral("Database")}) {
        const QString name = db::connectionStringValue(connectionString, key);
        if (!name.isEmpty())
            return name;
    }
    const QString provider = db::connectionStringValue(connectionString, QStringLiteral("Provider"));
    if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return QFileInfo(db::connectionStringValue(connectionString, QStringLiteral("Data Source"))).completeBaseName();
    return {};
}

QString hookLine(int number, const RegistryKey& hook)
{
    return QStringLiteral("%1=%2(type:%3,param:%4)")
        .arg(number)
        .arg(hook.readString(QStringLiteral("ObjectName")), hookTypeName(hook.readInteger(QStringLiteral("HookType"))),
             hookParameterName(hook.readInteger(QStringLiteral("Parameter"))));
}

QString hookTypeName(std::optional<qint64> type)
{
    static const std::array<const char*, 16> names{
        "PostTransaction", "PrintReceipt",      "TenderBegin", "ExportAccounting",  "AddItem",      "RefreshDisplay",
        "InitializeTransaction", "StartPOS",    "QuitPOS",     "SavePurchaseOrder", "SaveSupplier", "SaveCustomer",
        "StartManager",    "QuitManager",       "SaveItem",    "TenderEnd"};
    if (!type || *type == -1)
        return QStringLiteral("Disabled");
    if (*type < 0 || *type >= qint64(names.size()))
        return QString::number(*type);
    return QLatin1String(names.at(static_cast<size_t>(*type)));
}

QString hookParameterName(std::optional<qint64> parameter)
{
    if (!parameter)
        return QStringLiteral("unreadable");
    switch (*parameter) {
    case 0:
        return QStringLiteral("Default");
    case 1:
        return QStringLiteral("Session Object");
    case 2:
    case 3:
        return QStringLiteral("Digital Receipt");
    case 4:
        return QStringLiteral("Nothing");
    case 5:
        return QStringLiteral("Integer/ID");
    default:
        return QString::number(*parameter);
    }
}

}  // namespace qmx
