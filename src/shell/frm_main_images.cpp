// The main window's side of the product pictures: the picture folders of the image profiles,
// their indexes, and the image archiver.
#include "shell/frm_main.h"

#include "config/table_definitions.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "foundation/app_debugger.h"
#include "images/dir_watcher.h"
#include "images/image_directory.h"
#include "images/image_path_cache.h"
#include "images/pos_picture_dir.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"
#include "ui/frm_image_archiver.h"

#include <QFileDialog>

namespace qmx {

void TfrmMain::createImageObjects()
{
    const TDebugFunc debug = [this](const QString& line) { DebugLog(line, false); };
    m_picturePaths = std::make_unique<PosPictureDirLookup>(PictureSystemFolders::fromSystem(), debug);
    m_imagePathCache = std::make_unique<ImagePathCache>(debug);
    m_imageDirectories = std::make_unique<ImageDirectoryResolver>(*m_picturePaths, *m_imagePathCache);
    m_fileCache = std::make_unique<TQuillDirWatchList>(
        m_folders.GlobalSettingsDir, [this](const QString& message, quint32 color) { LogNew(message, color); });
}

void TfrmMain::updateFileWatchers(const QDomElement& imageTable)
{
    m_fileCache->updateFileWatchers(imageTable, *m_imageDirectories);
}

QString TfrmMain::getImageChecksum(const QDomElement& imageTable, const QString& fileName)
{
    return qmx::getImageChecksum(*m_fileCache, *m_imageDirectories, imageTable, fileName);
}

void TfrmMain::watchCurrentImageFolders()
{
    const QDomElement table = getTableDefinition(m_tables->TableXML(), QStringLiteral("ProductImages"));
    if (!table.isNull())
        updateFileWatchers(table);
}

void TfrmMain::LaunchImageArchiver()
{
    const QDomElement table = m_helpers->imageArchiverTable(m_tables->TableXML());
    if (table.isNull())
        return;
    TfrmImageArchiver archiver(
        m_prompts,
        {.connected = [this] { return m_posDatabase->DBConnection().isOpen(); },
         .activeImages =
             [this] {
                 return readActiveImages(m_posDatabase->DBConnection(),
                                         m_dao->columnLengthSQL(QStringLiteral("PictureName")));
             },
         .browseFolder =
             [this](const QString& title) {
                 const QString folder = QFileDialog::getExistingDirectory(this, title);
                 return folder.isEmpty() ? folder : folder + QLatin1Char('/');
             }},
        this);
    try {
        if (archiver.initialize(table, *m_imageDirectories))
            archiver.exec();
    } catch (const QmxException& e) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Image Archiver"), e.message());
    }
}

}  // namespace qmx
