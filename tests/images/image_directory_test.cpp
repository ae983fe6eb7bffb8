/*
 * Checks how a DIRECTORY element becomes a picture folder: FILESYSTEM gives an empty path, CUSTOM
 * gives the element's text, and other sources give a folder looked up by edition. Each test sets
 * any registry values first and then asks the resolver, which remembers answers in a cache keyed
 * by source and text. The shared debug lines show whether an answer was looked up or remembered,
 * so the tests depend on the exact log wording. The last suite checks the two helpers that add a
 * trailing separator and build the key for comparing folders.
 */
#include "images/image_directory.h"

#include "picture_folder_fixture.h"
#include "platform/qt_printers.h"

#include <QDir>
#include <QDomDocument>

namespace qmx {
namespace {

using test::RegistryValue;
constexpr RegistryRoot LM = RegistryRoot::LocalMachine;
const char* const kRmsSo = "\\SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\";

// A profile's DIRECTORY element and the resolver of one main window.
class ImageDirectoryTest : public test::PictureFolderTest {
protected:
    QDomElement directory(const char* source, const QString& text)
    {
        QDomElement profile = document.createElement(QStringLiteral("PROFILE"));
        // Qt accepts only one root element in a document, so a second call in the same test leaves
        // its PROFILE outside it. The returned DIRECTORY stays usable, but only the first call's
        // element can be relied on to have a parent.
        document.appendChild(profile);
        QDomElement element = document.createElement(QStringLiteral("DIRECTORY"));
        if (source)
            element.setAttribute(QStringLiteral("SOURCE"), QString::fromUtf8(source));
        element.appendChild(document.createTextNode(text));
        profile.appendChild(element);
        return element;
    }
    // Counts the line logged for a folder lookup; an answer from the cache leaves the number
    // unchanged.
    int lookups() const { return debugCount(QStringLiteral("-- OBTAINING PICTURE PATH ---")); }
    int cachings() const
    {
        // Matches the start only, because the path and key that follow differ between tests.
        return int(std::count_if(debugLines.begin(), debugLines.end(),
                                 [](const QString& l) { return l.startsWith(QStringLiteral("Caching path ")); }));
    }

    QDomDocument document;
    // Members are built in declaration order, so the lookup and the cache must stay above the
    // resolver that is given both.
    PosPictureDirLookup posLookup = lookup();
    ImagePathCache cache{[this](const QString& line) { debugLines.append(line); }};
    ImageDirectoryResolver resolver{posLookup, cache};
};

struct DirectoryCase {
    const char* name;
    const char* source;  // no SOURCE attribute when null
    const char* text;
    std::vector<RegistryValue> registry;
    const char* expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on
// failure instead of the struct's raw bytes.
void PrintTo(const DirectoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageDirectorySources : public ImageDirectoryTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(ImageDirectorySources, Resolve)
{
    const DirectoryCase& c = GetParam();
    setRegistry(c.registry);
    EXPECT_EQ(resolver.GetImageDirectory(directory(c.source, expand(c.text))), expand(c.expected));
}

// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores. In the edition cases the registry holds "{tmp}/RmsPics" and the answer gains
// the final separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageDirectorySources,
    ::testing::Values(
        DirectoryCase{"FileSystemHasNoFolder", "FILESYSTEM", "C:\\Pictures\\", {}, ""},
        DirectoryCase{"FileSystemInLowerCase", "filesystem", "C:\\Pictures\\", {}, ""},
        DirectoryCase{"CustomTextAsStored", "CUSTOM", "D:\\Images\\Back\\", {}, "D:\\Images\\Back\\"},
        DirectoryCase{"CustomInAnyCase", "Custom", "{tmp}/Shop Pictures/", {}, "{tmp}/Shop Pictures/"},
        DirectoryCase{"EditionFolder", "RMS", "X:\\Unused\\", {{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}}, "{tmp}/RmsPics/"},
        DirectoryCase{"EditionReadUpperCased", "rmshq", "X:\\Unused\\", {{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}},
                      "{tmp}/RmsPics/"},
        // The edition was not found: the element's text stands in.
        DirectoryCase{"EditionNotFoundUsesTheText", "RMS", "X:\\Fallback\\", {}, "X:\\Fallback\\"},
        // An unknown edition counts as found, with the My Pictures folder.
        DirectoryCase{"UnknownEditionUsesMyPictures", "XYZ", "X:\\Unused\\", {}, "{tmp}/Pictures/Quillmart/"},
        DirectoryCase{"NoSourceIsAnUnknownEdition", nullptr, "X:\\Unused\\", {}, "{tmp}/Pictures/Quillmart/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageDirectoryTest, SameElementIsAnsweredFromTheCache)
{
    const QDomElement element = directory("filesystem", QStringLiteral("C:\\Pictures\\"));
    EXPECT_EQ(resolver.GetImageDirectory(element), QString());
    EXPECT_EQ(resolver.GetImageDirectory(element), QString());
    // Comparing the whole list proves three things: the second call stored nothing, no folder
    // lookup was logged, and an empty path is a valid cached answer. That empty path is why two
    // spaces follow "path".
    EXPECT_EQ(debugLines, QStringList({QStringLiteral("Caching path  with key FILESYSTEM/C:\\PICTURES\\")}));
}

TEST_F(ImageDirectoryTest, CacheKeyIgnoresCase)
{
    EXPECT_EQ(resolver.GetImageDirectory(directory("CUSTOM", QStringLiteral("D:\\Images\\Back\\"))),
              QStringLiteral("D:\\Images\\Back\\"));
    // A new element with other case and outer blanks trims and upper-cases to the same key, so the
    // answer keeps the spelling of the first call.
    EXPECT_EQ(resolver.GetImageDirectory(directory("custom", QStringLiteral(" d:\\images\\back\\ "))),
              QStringLiteral("D:\\Images\\Back\\"));
    EXPECT_EQ(debugLines, QStringList({QStringLiteral("Caching path D:\\Images\\Back\\ with key CUSTOM/D:\\IMAGES\\BACK\\")}));
}

// Registry changes show only after the cache is purged, as at the start of a synchronisation.
TEST_F(ImageDirectoryTest, PurgeMakesTheNextAnswerFresh)
{
    setRegistry({{LM, kRmsSo, "Pictures", "{tmp}/Old"}});
    const QDomElement element = directory("RMS", QStringLiteral("X:\\Unused\\"));
    EXPECT_EQ(resolver.GetImageDirectory(element), expand("{tmp}/Old/"));

    setRegistry({{LM, kRmsSo, "Pictures", "{tmp}/New"}});
    // The old folder is still returned although the registry now says New, and the lookup count
    // stays at 1.
    EXPECT_EQ(resolver.GetImageDirectory(element), expand("{tmp}/Old/"));
    EXPECT_EQ(lookups(), 1);

    cache.PurgeImageCachePath();
    EXPECT_EQ(debugCount(QStringLiteral("NOTICE: ImagePathCache has been purged!")), 1);
    EXPECT_EQ(resolver.GetImageDirectory(element), expand("{tmp}/New/"));
    EXPECT_EQ(lookups(), 2);
}

// A null element differs from one without SOURCE: it gives the RMS folder, not My Pictures. Both
// calls look the folder up again and store nothing.
TEST_F(ImageDirectoryTest, MissingElementGivesTheRmsFolderUncached)
{
    setRegistry({{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}});
    EXPECT_EQ(resolver.GetImageDirectory(QDomElement()), expand("{tmp}/RmsPics/"));
    EXPECT_EQ(resolver.GetImageDirectory(QDomElement()), expand("{tmp}/RmsPics/"));
    EXPECT_EQ(lookups(), 2);
    EXPECT_EQ(cachings(), 0);
}

TEST_F(ImageDirectoryTest, ProfileElementUsesItsFirstDirectory)
{
    setRegistry({{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}});
    const QDomElement first = directory("CUSTOM", QStringLiteral("D:\\First\\"));
    // Works because this test calls the helper once, so the PROFILE hangs in the document and
    // outlives the helper's own handle.
    QDomElement profile = first.parentNode().toElement();
    QDomElement second = document.createElement(QStringLiteral("DIRECTORY"));
    second.setAttribute(QStringLiteral("SOURCE"), QStringLiteral("CUSTOM"));
    second.appendChild(document.createTextNode(QStringLiteral("D:\\Second\\")));
    profile.appendChild(second);

    EXPECT_EQ(resolver.GetImageDirByProfileElement(profile), QStringLiteral("D:\\First\\"));
    // A PROFILE without a DIRECTORY and a null PROFILE both fall back to the same folder as a null
    // DIRECTORY element.
    EXPECT_EQ(resolver.GetImageDirByProfileElement(document.createElement(QStringLiteral("PROFILE"))),
              expand("{tmp}/RmsPics/"));
    EXPECT_EQ(resolver.GetImageDirByProfileElement(QDomElement()), expand("{tmp}/RmsPics/"));
}

// Every place that keeps or compares picture folders: the lookup, the watch list, the archiver.
struct FolderFormCase {
    const char* label;
    const char* folder;
    const char* kept;  // withTrailingSeparator
    const char* key;   // pictureFolderKey
};

class PictureFolderForms : public ::testing::TestWithParam<FolderFormCase> {};

TEST_P(PictureFolderForms, KeepTheSeparatorAndCompareWithoutCase)
{
    const FolderFormCase& c = GetParam();
    // Converting to forward slashes lets the same expected strings serve on Windows and elsewhere.
    EXPECT_EQ(QDir::fromNativeSeparators(withTrailingSeparator(QString::fromUtf8(c.folder))), QString::fromUtf8(c.kept));
    EXPECT_EQ(QDir::fromNativeSeparators(pictureFolderKey(QString::fromUtf8(c.folder))), QString::fromUtf8(c.key));
}

// A blank or empty folder still gains a separator when kept, yet its key stays empty rather than
// becoming a lone separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureFolderForms,
    ::testing::Values(FolderFormCase{"WithSeparator", "/srv/pics/", "/srv/pics/", "/SRV/PICS/"},
                      FolderFormCase{"WithoutSeparator", "/srv/Pics", "/srv/Pics/", "/SRV/PICS/"},
                      // The key trims blanks; the folder as kept is the caller's.
                      FolderFormCase{"Blanks", " /srv/pics ", " /srv/pics /", "/SRV/PICS/"},
                      FolderFormCase{"Blank", "  ", "  /", ""}, FolderFormCase{"Empty", "", "/", ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qmx
