#pragma once

#include "images/image_path_cache.h"
#include "images/pos_picture_dir.h"

#include <QDomElement>
#include <QString>

namespace qmx {

// Picture folders are kept with a separator at their end, so that folder + file name is the
// picture's path: a folder that ends with "/" or the platform's separator is returned as it
// is, any other gets the platform's separator.
QString withTrailingSeparator(const QString& folder);
// The key of a picture folder wherever folders are told apart: trimmed, with its separator,
// upper-cased (picture file names compare without case, as on Windows); empty for a blank one.
QString pictureFolderKey(const QString& folder);

// Resolves the DIRECTORY element of an image profile to the folder its pictures come from.
class ImageDirectoryResolver {
public:
    // Both are borrowed and must outlive the resolver.
    ImageDirectoryResolver(const PosPictureDirLookup& lookup, ImagePathCache& cache);

    // SOURCE "FILESYSTEM" (any case) gives the empty folder: the picture values are full
    // paths. "CUSTOM" gives the element's text as stored. Any other SOURCE is a POS edition
    // code, upper-cased: that edition's picture folder, or the element's text when the edition
    // has none. Answers are cached by SOURCE and text, compared without regard to case. A null
    // element gives the RMS picture folder, uncached.
    QString GetImageDirectory(const QDomElement& directory) const;
    // GetImageDirectory of the profile's first DIRECTORY child (of null when there is none).
    QString GetImageDirByProfileElement(const QDomElement& profile) const;

private:
    const PosPictureDirLookup& m_lookup;
    ImagePathCache& m_cache;
};

}  // namespace qmx
