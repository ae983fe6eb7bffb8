/*
 * Finds the folder that holds the product pictures of a POS edition. GetPictureDirByEditionCode
 * takes the per-user custom value first, then the lookup that the edition code selects, then a
 * folder below My Pictures; at the end it adds the trailing separator and creates the folder. The
 * lookups fill in one PosPictureDir passed by reference, and those for RMS and Retail Pro leave it
 * unchanged when they find nothing. A damaged RMH configuration or a folder that cannot be created
 * is logged, not raised.
 */
#include "images/pos_picture_dir.h"

#include "common/xml_helpers.h"
#include "images/image_directory.h"
#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace qmx {
namespace {
const QString kAddOnKeys[] = {
    QStringLiteral("SOFTWARE\\Quillmart Limited\\Kex\\"),
    QStringLiteral("SOFTWARE\\WOW6432\\Quillmart Limited\\Kex\\"),
};

// Tried in this order, and the first key that exists ends the search, so Headquarters goes before
// Store Operations where both are installed.
const QString kRmsKeys[] = {
    QStringLiteral("\\SOFTWARE\\Microsoft\\Retail Management System\\Headquarters\\Manager\\Path\\"),
    QStringLiteral("\\SOFTWARE\\WOW6432Node\\Microsoft\\Retail Management System\\Headquarters\\Manager\\Path\\"),
    QStringLiteral("\\SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\"),
    QStringLiteral("\\SOFTWARE\\WOW6432Node\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\"),
};

const QString kRetailPro8Key = QStringLiteral("SOFTWARE\\Retail Pro\\Retail Pro\u00AE 8 Series\\8.70\\Inst1");
const QString kRetailPro9Key = QStringLiteral("SOFTWARE\\Retail Pro\\CE\\RPro9\\");
const QString kInstallPath = QStringLiteral("INSTALLPATH");

// Separators become "/" first because cleanPath works on that form. On Windows "C:\Shop\..\Pics\"
// comes out as "C:\Pics", without the trailing separator.
QString nativeClean(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

// A folder below the base; empty when the base is unknown, so that no path is ever taken
// from the root of the drive.
QString folderBelow(const QString& base, const QString& relative)
{
    if (base.isEmpty())
        return {};
    return nativeClean(QDir(QDir::fromNativeSeparators(base)).filePath(relative));
}
}  // namespace

QString GetSystemPath(SystemFolder folder)
{
    switch (folder) {
    case SystemFolder::ProgramFiles: {
#ifdef Q_OS_WIN
        // The POS products are 32-bit programs; a 64-bit build must look where they install.
        const QString x86 = qEnvironmentVariable("ProgramFiles(x86)");
        // A 32-bit Windows does not set the (x86) variable, and there the plain one already names
        // the right folder.
        return nativeClean(x86.isEmpty() ? qEnvironmentVariable("ProgramFiles") : x86);
#else
        return {};
#endif
    }
    case SystemFolder::CommonAppData:
#ifdef Q_OS_WIN
        return nativeClean(qEnvironmentVariable("ProgramData"));
#else
        return {};
#endif
    case SystemFolder::MyPictures:
        // writableLocation gives an empty string when the location cannot be determined; the
        // lookup then ends without a fallback folder.
        return nativeClean(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    }
    return {};
}

PictureSystemFolders PictureSystemFolders::fromSystem()
{
    // The fields are filled by position and are all QString, so this order must follow the
    // declaration in the struct; a swap would still compile.
    return {GetSystemPath(SystemFolder::ProgramFiles), GetSystemPath(SystemFolder::CommonAppData),
            GetSystemPath(SystemFolder::MyPictures)};
}

// Separates two kinds of failure: a file that cannot be opened or parsed raises, while well-formed
// XML of another shape gives nullopt. An attribute that is present but empty comes back as an
// empty string, not as nullopt.
std::optional<QString> ReadRMHPictureDirFromRMHConfig(const QString& configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(configPath, file.errorString()));
    QString error;
    const QDomDocument document = parseXmlBytes(file.readAll(), configPath, &error);
    if (document.isNull())
        throw QmxException(error);
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("configuration"))
        return std::nullopt;
    const QDomElement path = root.firstChildElement(QStringLiteral("path"));
    if (path.isNull() || !path.hasAttribute(QStringLiteral("pictures")))
        return std::nullopt;
    return path.attribute(QStringLiteral("pictures"));
}

PosPictureDirLookup::PosPictureDirLookup(PictureSystemFolders folders, TDebugFunc debug)
    : m_folders(std::move(folders)), m_debug(std::move(debug))
{
}

void PosPictureDirLookup::debug(const QString& line) const
{
    if (m_debug)
        m_debug(line);
}

// The value in the first add-on key that exists (the second is tried only when the first
// does not exist).
std::optional<QString> PosPictureDirLookup::addOnValue(RegistryRoot root, const QString& name) const
{
    for (const QString& path : kAddOnKeys) {
        const RegistryKey key(root, path);
        if (!key.exists())
            continue;
        // An existing key without the value ends the search here, so a value under the second key
        // is not seen.
        if (!key.hasValue(name))
            return std::nullopt;
        return key.readString(name);
    }
    return std::nullopt;
}

PosPictureDir PosPictureDirLookup::GetPictureDirByEditionCode(const QString& editionCode) const
{
    PosPictureDir dir;
    debug(QStringLiteral("-- OBTAINING PICTURE PATH ---"));
    // The edition code is part of the value's name: "RMS" reads "RMSCustomPictureDir".
    const QString customName = editionCode + QStringLiteral("CustomPictureDir");
    debug(QStringLiteral("Trying key HKEY_CURRENT_USER\\SOFTWARE\\Quillmart Limited\\Kex\\") + customName);
    // A custom value that exists but is empty still counts as pathCustom: the edition's own lookup
    // is skipped and the folder comes from the fallback below.
    if (const auto custom = addOnValue(RegistryRoot::CurrentUser, customName)) {
        dir = {true, *custom, qmPOSPathType::pathCustom};
        debug(QStringLiteral("SUCCESS"));
    }

    if (dir.pathType != qmPOSPathType::pathCustom) {
        static const QStringList noFolderEditions = {QStringLiteral("LSNAV"), QStringLiteral("MSNAV"),
                                                     QStringLiteral("POSV3"), QStringLiteral("LSONE")};
        // "POS" is compared whole while the RMS codes go by prefix; with a prefix test "POSV3"
        // would land here instead of among the editions that need no folder.
        if (editionCode == QLatin1String("POS") || editionCode.startsWith(QLatin1String("RMS"))) {
            lookUpRms(editionCode, dir);
        } else if (editionCode.startsWith(QLatin1String("RMH"))) {
            lookUpRmh(dir);
        } else if (editionCode.startsWith(QLatin1String("REPRO"))) {
            lookUpRetailPro(dir);
        } else if (noFolderEditions.contains(editionCode)) {
            debug(QStringLiteral("NOTICE: No image path required for ") + editionCode);
            dir.pathType = qmPOSPathType::pathNotApplicable;
        } else {
            debug(QStringLiteral("WARNING: Don't know how to obtain picture path for ") + editionCode
                  + QStringLiteral(" edition"));
            // An unknown edition reports found although pathType stays pathUnknown, so the two
            // fields have to be read separately.
            dir.found = true;
        }
    }
    // After this, found is false only when an RMS, "POS" or Retail Pro lookup came up with
    // nothing; the folder is still filled from the fallback.
    if (dir.pathType != qmPOSPathType::pathUnknown)
        dir.found = true;

    // Goes by the folder alone and leaves found and pathType as the lookup set them. Editions that
    // need no folder get the fallback too, and it is created for them like any other.
    if (dir.folder.isEmpty()) {
        debug(QStringLiteral("Could not determine POS path for ") + editionCode
              + QStringLiteral(" Edition!! Falling back to 'my pictures'"));
        dir.folder = folderBelow(m_folders.MyPictures, QStringLiteral("Quillmart"));
    }
    if (dir.folder.isEmpty()) {
        debug(QStringLiteral("WTF! CRITICAL ERROR: POS Picture Path is blank!"));
        return dir;
    }
    // Has to come after the fallback, so that whichever source won, a file name can be appended
    // directly, as FileDateStamps::getChecksum does.
    dir.folder = withTrailingSeparator(dir.folder);
    debug(QStringLiteral("Qualifying Picture Dir to: ") + dir.folder);
    createIfMissing(dir.folder);
    return dir;
}

// The add-on's machine-wide value goes before the POS program's own keys, and pathKex or pathPOS
// records which one answered. When neither exists dir stays as it came, which the caller reads as
// not found.
void PosPictureDirLookup::lookUpRms(const QString& editionCode, PosPictureDir& dir) const
{
    const QString name = editionCode + QStringLiteral("PictureDir");
    debug(QStringLiteral("Trying key HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmart Limited\\Kex\\") + name);
    if (const auto addOn = addOnValue(RegistryRoot::LocalMachine, name)) {
        dir.folder = *addOn;
        dir.pathType = qmPOSPathType::pathKex;
        debug(QStringLiteral("SUCCESS"));
        return;
    }
    for (const QString& path : kRmsKeys) {
        debug(QStringLiteral("Trying ") + path);
        const RegistryKey key(RegistryRoot::LocalMachine, path);
        if (key.exists()) {
            dir.folder = key.readString(QStringLiteral("Pictures"));
            dir.pathType = qmPOSPathType::pathPOS;
            debug(QStringLiteral("SUCCESS"));
            return;
        }
    }
}

void PosPictureDirLookup::lookUpRmh(PosPictureDir& dir) const
{
    // The default is set before the configuration is looked at, so each early way out below leaves
    // a usable result. It is empty where Program Files is unknown, and then the caller's fallback
    // applies.
    dir.folder = folderBelow(m_folders.ProgramFiles, QStringLiteral("Retail Hero/RMH Store Manager/Pictures"));
    dir.found = true;
    dir.pathType = qmPOSPathType::pathPOS;
    const QString config = folderBelow(m_folders.CommonAppData, QStringLiteral("RetailHero/RMHPOS.config"));
    debug(QStringLiteral("Checking existence of RMH Config file: ") + config);
    if (config.isEmpty() || !QFileInfo(config).isFile()) {
        debug(QStringLiteral("RMH Config file does not exist!"));
        return;
    }
    debug(QStringLiteral("Preparing to read picture path from RMH Config: ") + config);
    // A damaged configuration file leaves the default folder, as a file without the value does.
    try {
        // The value replaces the default as it stands, without cleaning or a check that the folder
        // exists.
        if (const auto pictures = ReadRMHPictureDirFromRMHConfig(config))
            dir.folder = *pictures;
    } catch (const QmxException& e) {
        debug(QStringLiteral("ERROR: RMH Config could not be read: ") + e.message());
    }
    debug(QStringLiteral("Picture Path is now: ") + dir.folder);
}

// Version 8 is preferred; version 9 is looked at only when version 8 has no key or no install
// path. If both fail, dir is left untouched.
void PosPictureDirLookup::lookUpRetailPro(PosPictureDir& dir) const
{
    const auto useInstall = [&dir](const QString& installPath, const QString& pictures) {
        // An install path "C:\Retail" with "RPRO/Images/INVEN" gives "C:\Retail\RPRO\Images\INVEN"
        // on Windows.
        dir.folder = folderBelow(installPath, pictures);
        dir.pathType = qmPOSPathType::pathPOS;
        dir.found = true;
    };
    // A key without an install path names no folder; "\RPRO\..." alone would be the drive's root.
    const RegistryKey retailPro8(RegistryRoot::LocalMachine, kRetailPro8Key);
    const QString install8 = retailPro8.exists() ? retailPro8.readString(kInstallPath) : QString();
    if (!install8.isEmpty()) {
        debug(QStringLiteral("Using RetailPro8 path as picture dir!"));
        useInstall(install8, QStringLiteral("RPRO/Images/INVEN"));
        return;
    }
    const RegistryKey retailPro9(RegistryRoot::LocalMachine, kRetailPro9Key);
    if (retailPro9.exists()) {
        // Instances are tried in the order the registry key lists them. The first whose install
        // folder exists on disk wins, so entries whose folder is gone are passed over.
        for (const QString& version : retailPro9.subKeyNames()) {
            const RegistryKey instance(RegistryRoot::LocalMachine,
                                       kRetailPro9Key + version + QStringLiteral("\\Inst1"));
            const QString install = instance.exists() ? instance.readString(kInstallPath) : QString();
            if (install.isEmpty() || !QFileInfo(install).isDir())
                continue;
            debug(QStringLiteral("Using RetailPro9 (v") + version + QStringLiteral(") path as picture dir!"));
            useInstall(install, QStringLiteral("Images"));
            return;
        }
    }
    debug(QStringLiteral("ERROR: no install of RetailPro could be located.. !"));
}

// Only the last level is created: a missing parent means the named installation is not there.
void PosPictureDirLookup::createIfMissing(const QString& folder) const
{
    if (QFileInfo(folder).isDir())
        return;
    debug(QStringLiteral("ProductImage Directory does not exist! Attempting to create.."));
    std::error_code error;
    // The error_code overload reports a failure through the argument instead of throwing, so the
    // caller still returns the folder name. The path is built from UTF-16 so that characters
    // outside the local 8-bit encoding survive.
    std::filesystem::create_directory(std::filesystem::path(folder.toStdU16String()), error);
    if (error)
        debug(QStringLiteral("ERROR/Exception whilst attempting to creation product image directory: ")
              + QString::fromLocal8Bit(error.message()));
}

}  // namespace qmx
