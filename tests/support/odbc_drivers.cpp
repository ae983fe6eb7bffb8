#include "support/odbc_drivers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace qmx::test {
namespace {
QString findDriverLibrary(const QString& libraryFile)
{
    // Debian's multiarch folders, then the plain ones.
    QStringList folders;
    for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
        folders << QStringLiteral("/usr/lib/%1/odbc").arg(arch);
    folders << QStringLiteral("/usr/lib/odbc") << QStringLiteral("/usr/lib64") << QStringLiteral("/usr/local/lib");
    for (const QString& folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + libraryFile;
        if (QFile::exists(path))
            return path;
    }
    return {};
}
}  // namespace

QString registerOdbcDriver(const QString& name, const QString& libraryFile)
{
    static std::unique_ptr<QTemporaryDir> folder;
    static QSet<QString> registered;
    if (registered.contains(name))
        return {};
    const QString library = findDriverLibrary(libraryFile);
    if (library.isEmpty())
        return QStringLiteral("the ODBC driver %1 is not installed").arg(libraryFile);
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qmx-odbc-XXXXXX"));
        if (!folder->isValid())
            return QStringLiteral("cannot create a folder for odbcinst.ini: ") + folder->errorString();
        QFile dataSources(folder->filePath(QStringLiteral("odbc.ini")));
        if (!dataSources.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write odbc.ini: ") + dataSources.errorString();
        qputenv("ODBCSYSINI", QFile::encodeName(folder->path()));
        qputenv("ODBCINSTINI", "odbcinst.ini");
        qputenv("ODBCINI", QFile::encodeName(dataSources.fileName()));
    }
    QFile drivers(folder->filePath(QStringLiteral("odbcinst.ini")));
    if (!drivers.open(QIODevice::Append | QIODevice::Text))
        return QStringLiteral("cannot write odbcinst.ini: ") + drivers.errorString();
    drivers.write(QStringLiteral("[%1]\nDriver=%2\n\n").arg(name, library).toUtf8());
    registered.insert(name);
    return {};
}

}  // namespace qmx::test
