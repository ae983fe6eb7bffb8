#pragma once

#include "images/debug_func.h"
#include "platform/registry.h"

#include <QString>
#include <optional>

namespace qmx {

// How the picture folder of a POS edition was found.
enum class qmPOSPathType {
    pathUnknown = 0,        // not found
    pathCustom = 1,         // per-user custom value of the product-attribute add-on
    pathKex = 2,            // machine-wide value of the add-on
    pathPOS = 3,            // taken from the POS installation
    pathNotApplicable = 4,  // the edition needs no folder
};

// Shell folders the lookup uses, without a trailing separator; empty where the platform has
// no such folder (Program Files and the common application data outside Windows).
enum class SystemFolder { ProgramFiles, CommonAppData, MyPictures };
QString GetSystemPath(SystemFolder folder);

struct PictureSystemFolders {
    QString ProgramFiles;   // the 32-bit programs' folder, where the POS products install
    QString CommonAppData;
    QString MyPictures;

    static PictureSystemFolders fromSystem();
};

struct PosPictureDir {
    bool found = false;
    // With a trailing separator; empty only when not even the fallback folder is known.
    QString folder;
    qmPOSPathType pathType = qmPOSPathType::pathUnknown;
};

// The "pictures" attribute of the "path" element (the first child of that name) below the
// "configuration" document element of an RMH configuration file; empty when any of them is
// missing. Raises QmxException when the file cannot be read or is not XML.
std::optional<QString> ReadRMHPictureDirFromRMHConfig(const QString& configPath);

// Finds, and creates when missing, the picture folder of a POS edition from the product's
// registry values and configuration file, falling back to "Quillmart" below My Pictures.
// Registry values and folders that are missing are skipped; every step is written to the
// debug sink.
class PosPictureDirLookup {
public:
    PosPictureDirLookup(PictureSystemFolders folders, TDebugFunc debug);

    // Edition codes compare with regard to case: "POS"; codes beginning "RMS", "RMH" or
    // "REPRO"; "LSNAV", "MSNAV", "POSV3" and "LSONE" need no folder; other codes are unknown.
    PosPictureDir GetPictureDirByEditionCode(const QString& editionCode) const;

private:
    void debug(const QString& line) const;
    std::optional<QString> addOnValue(RegistryRoot root, const QString& name) const;
    void lookUpRms(const QString& editionCode, PosPictureDir& dir) const;
    void lookUpRmh(PosPictureDir& dir) const;
    void lookUpRetailPro(PosPictureDir& dir) const;
    void createIfMissing(const QString& folder) const;

    PictureSystemFolders m_folders;
    TDebugFunc m_debug;
};

}  // namespace qmx
