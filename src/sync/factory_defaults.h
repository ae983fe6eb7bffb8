#pragma once

#include "sync/engine_log.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace qmx {

class FileDownloader;
class RemoteURLQualifier;

// The shipped configuration files and the factory-default files the web store publishes, which
// are kept in the profile folder and refreshed at most hourly.
class FactoryDefaults {
public:
    using Clock = std::function<QDateTime()>;

    struct Folders {
        QString profileFolder;
        QString installFolder;
    };
    struct Sources {
        std::function<QString()> editionCode;   // the profile's current edition code
        std::function<QString()> databaseType;  // the facade's upper-case back-end name
    };

    FactoryDefaults(Folders folders, Sources sources, const RemoteURLQualifier& urls,
                    const FileDownloader& download, EngineLog log, Clock clock = {});

    // "Tables.XML" names the current edition's factory-default tables file; any other name a
    // shipped file in "Init", or, with the fallback, in the edition's own folder there when the
    // first is missing.
    QString GetDefaultEditionConfigFile(const QString& fileName, bool fallback) const;
    // The path in the FactoryDefaults folder, which is created when missing.
    QString GetFactoryDefaultXML(const QString& fileName) const;
    QString GetFactoryDefaultTableXML(const QString& editionCode) const;
    // An empty code means the current edition.
    QString GetNavigationXMLFilePath(const QString& editionCode = {}) const;

    // Refreshes the edition's tables and navigation files; true when a tables file is present
    // and fresh.
    bool UpdateFactoryDefaults(const QString& editionCode) const;
    // Downloads the file unless the local copy is at most an hour old (a copy dated in the
    // future counts as old). A download replaces the copy only when it is complete and parses
    // as XML; true when the local file is present and fresh.
    bool UpdateFactoryDefaultFile(const QString& editionPart, const QString& remoteFile,
                                  const QString& localPath) const;

private:
    bool updateFromEitherPart(const QString& editionPart, const QString& remoteFile, const QString& localPath) const;

    Folders m_folders;
    Sources m_sources;
    const RemoteURLQualifier& m_urls;
    const FileDownloader& m_download;
    EngineLog m_log;
    Clock m_clock;
};

}  // namespace qmx
