// The main window's side of the reference documents: the shipped files and the factory
// defaults the web store publishes for the current profile's edition.
#include "shell/frm_main.h"

#include "config/profile_document_store.h"
#include "config/program_settings.h"
#include "dao/dao_base.h"
#include "sync/factory_defaults.h"
#include "sync/quillmart_download.h"
#include "sync/webstore_client.h"

namespace qmx {
namespace {

// Downloads through the main window's transfer window, so the user sees the progress.
class TransferWindowDownloader final : public FileDownloader {
public:
    explicit TransferWindowDownloader(TfrmMain& main) : m_main(main) {}
    bool DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                   QString* error) const override
    {
        return m_main.DownloadFileFromQuillmart(url, file, check, error);
    }

private:
    TfrmMain& m_main;
};

}  // namespace

// The factory defaults with the store address as it is set now.
class TfrmMain::CurrentFactoryDefaults {
public:
    CurrentFactoryDefaults(RemoteURLQualifier urls, TfrmMain& main, FactoryDefaults::Folders folders,
                           FactoryDefaults::Sources sources, EngineLog log)
        : m_urls(std::move(urls)),
          m_download(main),
          m_defaults(std::move(folders), std::move(sources), m_urls, m_download, std::move(log))
    {
    }
    const FactoryDefaults& defaults() const { return m_defaults; }

private:
    RemoteURLQualifier m_urls;
    TransferWindowDownloader m_download;
    FactoryDefaults m_defaults;
};

std::unique_ptr<TfrmMain::CurrentFactoryDefaults> TfrmMain::factoryDefaults()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    const WebstoreClientSettings client = WebstoreClientSettings::fromRegistry(log);
    return std::make_unique<CurrentFactoryDefaults>(
        RemoteURLQualifier(m_settings->Setting(), client.hosts, m_commandLine), *this,
        FactoryDefaults::Folders{m_store->SettingsDir(), m_folders.InstallDir},
        FactoryDefaults::Sources{.editionCode = [this] { return getProfileEditionCode(); },
                                 .databaseType = [this] { return m_dao->databaseType(); }},
        engineLog());
}

bool TfrmMain::UpdateFactoryDefaults(const QString& editionCode)
{
    return factoryDefaults()->defaults().UpdateFactoryDefaults(editionCode);
}

QString TfrmMain::GetNavigationXMLFilePath(const QString& editionCode)
{
    return factoryDefaults()->defaults().GetNavigationXMLFilePath(editionCode);
}

QString TfrmMain::GetFactoryDefaultTableXML(const QString& editionCode)
{
    return factoryDefaults()->defaults().GetFactoryDefaultTableXML(editionCode);
}

QString TfrmMain::GetDefaultEditionConfigFile(const QString& fileName, bool fallback)
{
    return factoryDefaults()->defaults().GetDefaultEditionConfigFile(fileName, fallback);
}

}  // namespace qmx
