/*
 * Works out where configuration files lie and refreshes the local factory defaults from the web
 * store. A refresh handles the tables file and the navigation file in turn, asking first for the
 * variant made for the current database type and then for the general one. Each attempt ends early
 * when the local copy is fresh, and otherwise downloads with an XML check on the content.
 */
#include "sync/factory_defaults.h"

#include "common/xml_helpers.h"
#include "sync/quillmart_download.h"
#include "sync/webstore_url.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

constexpr qint64 kFreshSeconds = 3600;

// Passed to the downloader as its content check; the error text is set only when parsing fails.
bool parsesAsXml(const QByteArray& content, QString* error)
{
    const XmlParseResult parsed = parseXmlDocument(content, xmlReadOptions(XmlSource::Outside));
    if (!parsed.ok())
        *error = QStringLiteral("the file does not parse as XML (line %1, column %2): %3")
                     .arg(parsed.line)
                     .arg(parsed.column)
                     .arg(parsed.error);
    return parsed.ok();
}

}  // namespace

// The URL qualifier and the downloader are kept as references and must outlive this object. An
// empty clock is replaced by the current UTC time; passing one lets the caller control how old a
// file appears.
FactoryDefaults::FactoryDefaults(Folders folders, Sources sources, const RemoteURLQualifier& urls,
                                 const FileDownloader& download, EngineLog log, Clock clock)
    : m_folders(std::move(folders)),
      m_sources(std::move(sources)),
      m_urls(urls),
      m_download(download),
      m_log(std::move(log)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QString FactoryDefaults::GetDefaultEditionConfigFile(const QString& fileName, bool fallback) const
{
    if (fileName == QLatin1String("Tables.XML"))
        return GetFactoryDefaultTableXML(m_sources.editionCode());
    const QDir init(QDir(m_folders.installFolder).filePath(QStringLiteral("Init")));
    const QString shipped = init.filePath(fileName);
    if (QFileInfo::exists(shipped) || !fallback)
        return shipped;
    // When the edition has no folder of its own, the path in "Init" is returned although no file
    // is there, so with or without the fallback a caller must allow for a missing file.
    const QDir edition(init.filePath(QStringLiteral("Editions/") + m_sources.editionCode()));
    return edition.exists() ? edition.filePath(fileName) : shipped;
}

QString FactoryDefaults::GetFactoryDefaultXML(const QString& fileName) const
{
    const QDir folder(QDir(m_folders.profileFolder).filePath(QStringLiteral("FactoryDefaults")));
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(fileName);
}

QString FactoryDefaults::GetFactoryDefaultTableXML(const QString& editionCode) const
{
    return GetFactoryDefaultXML(QStringLiteral("%1-tables.xml").arg(editionCode));
}

QString FactoryDefaults::GetNavigationXMLFilePath(const QString& editionCode) const
{
    const QString code = editionCode.isEmpty() ? m_sources.editionCode() : editionCode;
    return GetFactoryDefaultXML(QStringLiteral("%1-navigation.xml").arg(code));
}

bool FactoryDefaults::UpdateFactoryDefaults(const QString& editionCode) const
{
    // Only the remote path uses the upper-case code; the local file names keep the code as it was
    // passed.
    const QString edition = editionCode.toUpper();
    const bool tables =
        updateFromEitherPart(edition, QStringLiteral("tables.xml"), GetFactoryDefaultTableXML(editionCode));
    // Every edition whose code starts with RMS shares the navigation file of RMSSO, while its
    // tables file is still looked up under its own code.
    const QString navigationPart = edition.startsWith(QLatin1String("RMS")) ? QStringLiteral("RMSSO") : edition;
    // The result is dropped on purpose of the return value: a missing navigation file does not
    // make the refresh count as failed.
    updateFromEitherPart(navigationPart, QStringLiteral("navigation.xml"), GetNavigationXMLFilePath(editionCode));
    return tables;
}

bool FactoryDefaults::updateFromEitherPart(const QString& editionPart, const QString& remoteFile,
                                           const QString& localPath) const
{
    // For edition "ABC" and database type "MSSQL" this tries "ABC.MSSQL" and, only if that fails,
    // "ABC". Both write to the same local path, so a fresh copy satisfies the first call and
    // nothing is downloaded.
    return UpdateFactoryDefaultFile(editionPart + QLatin1Char('.') + m_sources.databaseType(), remoteFile, localPath)
           || UpdateFactoryDefaultFile(editionPart, remoteFile, localPath);
}

bool FactoryDefaults::UpdateFactoryDefaultFile(const QString& editionPart, const QString& remoteFile,
                                               const QString& localPath) const
{
    m_log.debug(QStringLiteral("Updating Factory Default file: ") + localPath);
    const QFileInfo local(localPath);
    if (local.exists()) {
        const qint64 stamp = local.lastModified().toSecsSinceEpoch();
        qint64 age = m_clock().toSecsSinceEpoch() - stamp;
        m_log.debug(QStringLiteral(" Existing file timestamp    : %1").arg(stamp));
        m_log.debug(QStringLiteral(" Existing file age (seconds): %1").arg(age));
        // A negative age would pass the test below until the clock caught up with the file's date.
        // Setting it to 3601 forces a download; an age of exactly 3600 still counts as fresh.
        if (age < 0)
            age = kFreshSeconds + 1;
        if (age <= kFreshSeconds)
            return true;
    }
    const QString url = m_urls.QualifyRemoteURL(QStringLiteral("files/xml/sync_factory_defaults/") + editionPart
                                                + QLatin1Char('/') + remoteFile);
    QString error;
    // A failed download gives false even if an outdated copy is still there, which lets
    // updateFromEitherPart go on to the general file.
    if (!m_download.DownloadFileFromQuillmart(url, localPath, parsesAsXml, &error)) {
        m_log.debug(error);
        return false;
    }
    return QFileInfo::exists(localPath);
}

}  // namespace qmx
