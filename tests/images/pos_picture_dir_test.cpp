/*
 * Checks how the picture folder of a point-of-sale edition is found from registry values, a
 * configuration file and default folders. The lookup tests first set up a simulated registry and
 * real folders under a temporary directory, then run the lookup and compare its folder, path type
 * and found flag. They also compare debugLines, the trace that shows which keys were tried and in
 * what order. A second group calls the configuration file reader directly, where a missing setting
 * and a damaged file have different outcomes.
 */
#include "images/pos_picture_dir.h"

#include "picture_folder_fixture.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

using test::RegistryValue;
constexpr RegistryRoot CU = RegistryRoot::CurrentUser;
constexpr RegistryRoot LM = RegistryRoot::LocalMachine;

const char* const kKex = "SOFTWARE\\Quillmart Limited\\Kex";
// This key is spelled WOW6432, unlike the WOW6432Node in the RMS keys below. The lookup has to
// read exactly this spelling for CustomValueUnderTheWow6432Key to pass.
const char* const kKexWow = "SOFTWARE\\WOW6432\\Quillmart Limited\\Kex";
// The RMS keys start with a backslash and the add-on keys do not. RmsKeysAreTriedInOrder expects
// the leading backslash in the trace, so it is part of the checked text.
const char* const kRmsHq = "\\SOFTWARE\\Microsoft\\Retail Management System\\Headquarters\\Manager\\Path\\";
const char* const kRmsSo = "\\SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\";
const char* const kRmsSoWow =
    "\\SOFTWARE\\WOW6432Node\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\";
const char* const kRetailPro8 = "SOFTWARE\\Retail Pro\\Retail Pro\u00AE 8 Series\\8.70\\Inst1";
// Expected wherever no product folder comes out of the lookup, except for RMH, which has its own
// default below.
const char* const kFallback = "{tmp}/Pictures/Quillmart/";
const char* const kRmhDefault = "{tmp}/ProgramFiles/Retail Hero/RMH Store Manager/Pictures/";

// One row of the table: the state of the machine before the lookup, then the three results it must
// give. The {tmp} marks are replaced through expand, so the rows can be constants although the
// temporary directory differs from run to run.
struct LookupCase {
    const char* name;
    const char* edition;
    // An entry with a null name and null data stands for a key that exists without the wanted
    // value. That differs from no entry at all: for RMS the first gives pathPOS and found, the
    // second pathUnknown and not found.
    std::vector<RegistryValue> registry;
    std::vector<const char*> folders;  // made before the lookup
    const char* rmhConfig;             // content of the RMH configuration file; none when null
    const char* expectedFolder;
    qmPOSPathType expectedType;
    // True does not mean that a configured folder was found. An unknown edition and the editions
    // that need no folder also report true, together with the fallback folder; in this table only
    // an RMS or REPRO product that is not installed gives false.
    bool expectedFound;
};

// GoogleTest picks this up by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct. It has to stay in the namespace of LookupCase to be
// found.
void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

using PictureFolders = test::PictureFolderTest;

// The folder fixture is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PictureDirByEditionCode : public test::PictureFolderTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(PictureDirByEditionCode, FindsTheFolder)
{
    const LookupCase& c = GetParam();
    setRegistry(c.registry);
    // A folder left out of the row is missing when the lookup runs, which may then try to create
    // it and add lines to the trace.
    for (const char* folder : c.folders)
        ASSERT_TRUE(QDir().mkpath(expand(folder)));
    // Null leaves the file out, while a text without the pictures attribute still writes one. Both
    // lead to the RMH default folder, but by different routes through the lookup.
    if (c.rmhConfig) {
        // writeFile returns the path of the new file, and an empty path means that it failed.
        // Stopping here keeps a failed setup from looking like a wrong lookup result.
        ASSERT_FALSE(test::writeFile(path(QStringLiteral("ProgramData/RetailHero")), QStringLiteral("RMHPOS.config"),
                                     expand(c.rmhConfig).toUtf8())
                         .isEmpty());
    }

    const PosPictureDir dir = lookup().GetPictureDirByEditionCode(QString::fromUtf8(c.edition));

    EXPECT_EQ(dir.folder, expand(c.expectedFolder));
    EXPECT_EQ(dir.pathType, c.expectedType);
    EXPECT_EQ(dir.found, c.expectedFound);
    // value(0) gives an empty string when nothing was traced, so the test fails with a message
    // where at(0) would be out of range.
    EXPECT_EQ(debugLines.value(0), QStringLiteral("-- OBTAINING PICTURE PATH ---"));
    // The line is searched for anywhere in the trace because it need not be the last: messages
    // about creating the folder can follow it.
    EXPECT_TRUE(debugLines.contains(QStringLiteral("Qualifying Picture Dir to: ") + dir.folder))
        << debugLines.join('\n').toStdString();
}

// The rows follow the order of precedence: the per-user custom value, then the machine add-on
// value, then the product's own keys. Where two sources are present, the expected folder shows
// which one wins. Folders come back with exactly one closing slash: both {tmp}/Pics and
// {tmp}/Pics/ give {tmp}/Pics/. Product paths can gain a subfolder as well, so the install path
// {tmp}/RP8 gives {tmp}/RP8/RPRO/Images/INVEN/, while {tmp}/RP9 gives {tmp}/RP9/Images/.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureDirByEditionCode,
    ::testing::Values(
        LookupCase{"PerUserCustomValueWins",
                   "RMSSO",
                   {{CU, kKex, "RMSSOCustomPictureDir", "{tmp}/Pics"}, {LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}},
                   {"{tmp}/Pics"},
                   nullptr,
                   "{tmp}/Pics/",
                   qmPOSPathType::pathCustom,
                   true},
        LookupCase{"CustomValueUnderTheWow6432Key",
                   "POS",
                   {{CU, kKexWow, "POSCustomPictureDir", "{tmp}/Pics/"}},
                   {"{tmp}/Pics"},
                   nullptr,
                   "{tmp}/Pics/",
                   qmPOSPathType::pathCustom,
                   true},
        LookupCase{"MachineAddOnValue",
                   "RMS",
                   {{LM, kKex, "RMSPictureDir", "{tmp}/Kex"}, {LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}},
                   {"{tmp}/Kex"},
                   nullptr,
                   "{tmp}/Kex/",
                   qmPOSPathType::pathKex,
                   true},
        LookupCase{"OnlyStoreOperationsKey",
                   "RMSHQ",
                   {{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}},
                   {"{tmp}/RmsPics"},
                   nullptr,
                   "{tmp}/RmsPics/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"HeadquartersBeforeStoreOperations",
                   "RMS",
                   {{LM, kRmsSoWow, "Pictures", "{tmp}/SoPics"}, {LM, kRmsHq, "Pictures", "{tmp}/HqPics"}},
                   {"{tmp}/HqPics"},
                   nullptr,
                   "{tmp}/HqPics/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RmsKeyWithoutPicturesFallsBack",
                   "RMS",
                   {{LM, kRmsHq, nullptr, nullptr}},
                   {},
                   nullptr,
                   kFallback,
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RmsNotInstalled", "RMS", {}, {}, nullptr, kFallback, qmPOSPathType::pathUnknown, false},
        LookupCase{"RmhConfigFile",
                   "RMH",
                   {},
                   {"{tmp}/RMH/Pics"},
                   R"(<?xml version="1.0" encoding="utf-8"?><configuration><path pictures="{tmp}/RMH/Pics"/></configuration>)",
                   "{tmp}/RMH/Pics/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RmhConfigWithoutPictures",
                   "RMHSTORE",
                   {},
                   {},
                   "<configuration><path logs=\"x\"/></configuration>",
                   kRmhDefault,
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RmhConfigNotXml", "RMH", {}, {}, "pictures=E:\\RMH\\Pics", kRmhDefault, qmPOSPathType::pathPOS, true},
        LookupCase{"RmhWithoutConfig", "RMH", {}, {}, nullptr, kRmhDefault, qmPOSPathType::pathPOS, true},
        LookupCase{"RetailPro8",
                   "REPRO",
                   {{LM, kRetailPro8, "INSTALLPATH", "{tmp}/RP8"}},
                   {"{tmp}/RP8/RPRO/Images"},
                   nullptr,
                   "{tmp}/RP8/RPRO/Images/INVEN/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RetailPro8WithoutInstallPathTriesNine",
                   "REPRO9",
                   {{LM, kRetailPro8, nullptr, nullptr},
                    {LM, "SOFTWARE\\Retail Pro\\CE\\RPro9\\9.10\\Inst1", "INSTALLPATH", "{tmp}/RP9"}},
                   {"{tmp}/RP9"},
                   nullptr,
                   "{tmp}/RP9/Images/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RetailPro9SkipsAnInstallThatIsGone",
                   "REPRO",
                   {{LM, "SOFTWARE\\Retail Pro\\CE\\RPro9\\9.10\\Inst1", "INSTALLPATH", "{tmp}/Gone"},
                    {LM, "SOFTWARE\\Retail Pro\\CE\\RPro9\\9.20\\Inst1", "INSTALLPATH", "{tmp}/RP9"}},
                   {"{tmp}/RP9"},
                   nullptr,
                   "{tmp}/RP9/Images/",
                   qmPOSPathType::pathPOS,
                   true},
        LookupCase{"RetailProNotInstalled", "REPRO", {}, {}, nullptr, kFallback, qmPOSPathType::pathUnknown, false},
        LookupCase{"LsOneNeedsNoFolder", "LSONE", {}, {}, nullptr, kFallback, qmPOSPathType::pathNotApplicable, true},
        LookupCase{"NavisionNeedsNoFolder", "MSNAV", {}, {}, nullptr, kFallback, qmPOSPathType::pathNotApplicable, true},
        LookupCase{"UnknownEdition", "XYZ", {}, {}, nullptr, kFallback, qmPOSPathType::pathUnknown, true},
        // Edition codes compare with regard to case: "rms" is no RMS edition.
        LookupCase{"LowerCaseCodeIsUnknown",
                   "rms",
                   {{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}},
                   {},
                   nullptr,
                   kFallback,
                   qmPOSPathType::pathUnknown,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole trace is compared, so one further "Trying" line after SUCCESS would fail the test.
// That is how it shows that the search stops at the first hit.
TEST_F(PictureFolders, CustomValueLeavesTheProductKeysUnread)
{
    // The folder is not made here, so the lookup has to create it. This accounts for the last
    // trace line and for the isDir check at the end.
    setRegistry({{CU, kKex, "RMSSOCustomPictureDir", "{tmp}/Pics"}});
    lookup().GetPictureDirByEditionCode(QStringLiteral("RMSSO"));
    EXPECT_EQ(debugLines, QStringList({QStringLiteral("-- OBTAINING PICTURE PATH ---"),
                                       QStringLiteral("Trying key HKEY_CURRENT_USER\\SOFTWARE\\Quillmart Limited\\Kex\\RMSSOCustomPictureDir"),
                                       QStringLiteral("SUCCESS"),
                                       QStringLiteral("Qualifying Picture Dir to: ") + expand("{tmp}/Pics/"),
                                       QStringLiteral("ProductImage Directory does not exist! Attempting to create..")}));
    EXPECT_TRUE(QFileInfo(expand("{tmp}/Pics")).isDir());
}

// The edition code becomes part of the add-on value names, as in RMSHQCustomPictureDir and
// RMSHQPictureDir. After those come the Headquarters keys and then Store Operations, each plain
// key before its WOW6432Node twin. The value sits in the third of these four keys, so the fourth
// must not appear in the trace.
TEST_F(PictureFolders, RmsKeysAreTriedInOrder)
{
    setRegistry({{LM, kRmsSo, "Pictures", "{tmp}/RmsPics"}});
    // With the folder in place the trace ends at the qualifying line; without it, lines about
    // creating the folder would follow and break the exact comparison.
    ASSERT_TRUE(QDir().mkpath(expand("{tmp}/RmsPics")));
    lookup().GetPictureDirByEditionCode(QStringLiteral("RMSHQ"));
    EXPECT_EQ(debugLines,
              QStringList({QStringLiteral("-- OBTAINING PICTURE PATH ---"),
                           QStringLiteral("Trying key HKEY_CURRENT_USER\\SOFTWARE\\Quillmart Limited\\Kex\\RMSHQCustomPictureDir"),
                           QStringLiteral("Trying key HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmart Limited\\Kex\\RMSHQPictureDir"),
                           QStringLiteral("Trying \\SOFTWARE\\Microsoft\\Retail Management System\\Headquarters\\Manager\\Path\\"),
                           QStringLiteral("Trying \\SOFTWARE\\WOW6432Node\\Microsoft\\Retail Management System\\Headquarters\\Manager\\Path\\"),
                           QStringLiteral("Trying \\SOFTWARE\\Microsoft\\Retail Management System\\Store Operations\\Manager\\Path\\"),
                           QStringLiteral("SUCCESS"), QStringLiteral("Qualifying Picture Dir to: ") + expand("{tmp}/RmsPics/")}));
}

// Only the last level is made; a folder whose parent is missing is reported and returned.
TEST_F(PictureFolders, MissingParentIsReportedNotBuilt)
{
    // Two levels are missing here, Gone and Pics. Creating Pics alone fails because Gone does not
    // exist, yet the configured path is still returned as found.
    setRegistry({{CU, kKex, "POSCustomPictureDir", "{tmp}/Gone/Pics"}});
    const PosPictureDir dir = lookup().GetPictureDirByEditionCode(QStringLiteral("POS"));
    EXPECT_EQ(dir.folder, expand("{tmp}/Gone/Pics/"));
    EXPECT_TRUE(dir.found);
    EXPECT_FALSE(QFileInfo::exists(expand("{tmp}/Gone")));
    const QString error = QStringLiteral("ERROR/Exception whilst attempting to creation product image directory: ");
    // last() must not be called on an empty list, so the test stops here if nothing was traced.
    ASSERT_FALSE(debugLines.isEmpty());
    EXPECT_TRUE(debugLines.last().startsWith(error)) << debugLines.last().toStdString();
    EXPECT_GT(debugLines.last().size(), error.size());  // carries the system's reason
}

// Where the platform names no shell folders, no path is made up from the root of the disk.
TEST_F(PictureFolders, UnknownShellFoldersGiveNoFolder)
{
    // The three codes reach the blank path by different branches: an unknown edition, the RMH
    // default folder and an edition that needs no folder.
    for (const char* edition : {"XYZ", "RMH", "LSONE"}) {
        // Without this, the lines of the previous edition would stay in the list and could satisfy
        // the check on the last line.
        debugLines.clear();
        const PosPictureDir dir = lookup(PictureSystemFolders{}).GetPictureDirByEditionCode(QString::fromUtf8(edition));
        EXPECT_TRUE(dir.folder.isEmpty()) << edition << ": " << dir.folder.toStdString();
        // Found stays true although the folder is empty, so the flag alone does not tell a caller
        // that there is a path to use.
        EXPECT_TRUE(dir.found) << edition;
        // On an empty list the index is -1, for which value() returns an empty string, so a
        // missing trace is a plain test failure.
        EXPECT_EQ(debugLines.value(debugLines.size() - 1), QStringLiteral("WTF! CRITICAL ERROR: POS Picture Path is blank!"))
            << edition;
    }
}

// The home path is converted to native separators before the comparison; on Windows a prefix with
// forward slashes would not match a path written with backslashes.
TEST_F(PictureFolders, SystemPicturesFolderIsTheUsersOwn)
{
    EXPECT_TRUE(GetSystemPath(SystemFolder::MyPictures).startsWith(QDir::toNativeSeparators(test::testHome())))
        << GetSystemPath(SystemFolder::MyPictures).toStdString();
}

// ---- RMH configuration file -------------------------------------------------------------------

struct RmhConfigCase {
    const char* name;
    const char* content;
    // nullopt means that the attribute was not found where it is looked for, while an empty string
    // means that it is there without a value. QString() compares equal to any empty string, so the
    // test does not tell null from empty.
    std::optional<QString> expected;
};

void PrintTo(const RmhConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

// These tests need no registry or folder setup, so they use the plain parameter fixture, and each
// makes its own temporary directory.
class RmhConfigFile : public ::testing::TestWithParam<RmhConfigCase> {};

TEST_P(RmhConfigFile, GivesThePicturesAttribute)
{
    QTemporaryDir temp;
    const QString file = test::writeFile(temp.path(), QStringLiteral("RMHPOS.config"), GetParam().content);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(ReadRMHPictureDirFromRMHConfig(file), GetParam().expected);
}

// The attribute comes back as written: E:\RMH\Pics gains no closing separator here, whereas the
// full lookup does add one. Only a path element inside a configuration root counts, and the first
// one decides even when it lacks the attribute and a later one has it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RmhConfigFile,
    ::testing::Values(
        RmhConfigCase{"Attribute", "<configuration><path pictures=\"E:\\RMH\\Pics\"/></configuration>",
                      QStringLiteral("E:\\RMH\\Pics")},
        RmhConfigCase{"EmptyAttribute", "<configuration><path pictures=\"\"/></configuration>", QString()},
        RmhConfigCase{"AmongOtherSettings",
                      "<?xml version=\"1.0\"?>\n<configuration>\n  <db server=\"x\"/>\n  <path logs=\"L\" "
                      "pictures=\"P:\\\"/>\n</configuration>\n",
                      QStringLiteral("P:\\")},
        RmhConfigCase{"NoPathElement", "<configuration><db/></configuration>", std::nullopt},
        RmhConfigCase{"NoPicturesAttribute", "<configuration><path logs=\"L\"/></configuration>", std::nullopt},
        // Only the first path element counts.
        RmhConfigCase{"SecondPathIgnored",
                      "<configuration><path logs=\"L\"/><path pictures=\"P\"/></configuration>", std::nullopt},
        RmhConfigCase{"OtherDocumentElement", "<settings><path pictures=\"P\"/></settings>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader raises where the lookup does not: with a missing file or one that is not XML,
// GetPictureDirByEditionCode still returns the RMH default folder. Direct callers of the reader
// have to handle the exceptions themselves.
TEST(RmhConfigFileErrors, UnreadableOrDamagedFilesRaise)
{
    QTemporaryDir temp;
    EXPECT_THROW(ReadRMHPictureDirFromRMHConfig(temp.filePath(QStringLiteral("missing.config"))), EInOutError);
    // Both elements are left open, so the pictures attribute can be read before the damage shows
    // at the end of the file. The reader must still raise and not return P.
    const QString damaged =
        test::writeFile(temp.path(), QStringLiteral("RMHPOS.config"), "<configuration><path pictures=\"P\">");
    EXPECT_THROW(ReadRMHPictureDirFromRMHConfig(damaged), QmxException);
    // A file of zero bytes has no root element and so is not well-formed XML. It counts as
    // damaged, not as a file without the setting.
    EXPECT_THROW(ReadRMHPictureDirFromRMHConfig(test::writeFile(temp.path(), QStringLiteral("empty.config"), {})),
                 QmxException);
}

}  // namespace
}  // namespace qmx
