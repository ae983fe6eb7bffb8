// Image profiles as the image pass reads them: bounds, names, the lists the store is told and
// the account's profile limit.
#include "common/xml_helpers.h"
#include "images/image_profile.h"
#include "platform/qt_printers.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

// The profiles are pasted in as raw XML, so callers must escape special characters themselves. The
// TABLE is the root's first child, which is how the tests reach it.
QDomDocument tablesWith(const QString& profiles)
{
    return parseWideStringXML(QStringLiteral("<TABLES><TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION>")
                                  + profiles + QStringLiteral("</DEFINITION></TABLE></TABLES>"),
                              QStringLiteral("test"));
}

ImageProfile profileOf(const QString& attributes, const QString& children = {})
{
    const QDomDocument document = tablesWith(QStringLiteral("<PROFILE ") + attributes + QStringLiteral(">") + children
                                             + QStringLiteral("</PROFILE>"));
    // With no PROFILE found, value(0) yields a null element instead of failing an index check.
    return ImageProfile::read(imageProfileElements(document.documentElement().firstChildElement()).value(0));
}

struct BoundsCase {
    const char* attributes;
    int width;
    int height;
    int compression;
};

class ImageProfileBounds : public ::testing::TestWithParam<BoundsCase> {};

// Width is held to 30 to 2400, height to 30 to 2100 and compression to 88 to 95. So 5000 by 5000
// at 120 becomes 2400 by 2100 at 95, and a compression of 50 rises to 88.
TEST_P(ImageProfileBounds, ValuesOutsideTheirRangeMoveToTheNearerBound)
{
    const ImageProfile profile = profileOf(QString::fromUtf8(GetParam().attributes));
    EXPECT_EQ(profile.maxWidth, GetParam().width);
    EXPECT_EQ(profile.maxHeight, GetParam().height);
    EXPECT_EQ(profile.compression, GetParam().compression);
}

// Missing, empty and non-numeric values all end at the lower bound, as "wide" does with 30. The
// cases have no names, so a failure is reported by its index in this list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageProfileBounds,
    ::testing::Values(BoundsCase{"", 30, 30, 88}, BoundsCase{"MAXWIDTH=\"10\" MAXHEIGHT=\"20\"", 30, 30, 88},
                      BoundsCase{"MAXWIDTH=\"450\" MAXHEIGHT=\"370\" COMPRESSION=\"94\"", 450, 370, 94},
                      BoundsCase{"MAXWIDTH=\"5000\" MAXHEIGHT=\"5000\" COMPRESSION=\"120\"", 2400, 2100, 95},
                      BoundsCase{"COMPRESSION=\"50\"", 30, 30, 88},
                      BoundsCase{"MAXWIDTH=\"wide\" COMPRESSION=\"\"", 30, 30, 88}));

TEST(ImageProfile, DefaultsAndWatermarkAreReadAsThePassUsesThem)
{
    // Absent attributes do not all mean false: enabled, resize and autoCrop start as true, while
    // the default and watermark flags start as false.
    const ImageProfile bare = profileOf(QStringLiteral("NAME=\"Main\""));
    EXPECT_TRUE(bare.enabled);
    EXPECT_TRUE(bare.resize);
    EXPECT_TRUE(bare.autoCrop);
    EXPECT_FALSE(bare.isDefault);
    EXPECT_FALSE(bare.watermarkEnabled);
    // Without a WATERMARK element the pass gets no text, whereas the editor's fields fill in a
    // sample text.
    EXPECT_EQ(bare.watermarkText, QString());

    const ImageProfile marked =
        profileOf(QStringLiteral("NAME=\"Back\" PREFIX=\"BACK\" RESIZE=\"FALSE\" ENABLED=\"FALSE\" DEFAULT=\"TRUE\""),
                  QStringLiteral("<WATERMARK ENABLED=\"TRUE\" BLOCKMODE=\"TRUE\" LOCATION=\"3\">© Shop</WATERMARK>"));
    // The prefix is lower-cased on reading, but the name keeps its case, as "Back" shows below.
    EXPECT_EQ(marked.prefix, QStringLiteral("back"));
    EXPECT_FALSE(marked.resize);
    EXPECT_FALSE(marked.enabled);
    EXPECT_TRUE(marked.isDefault);
    const ImageCopySettings copy = marked.copySettings();
    // The watermark's own ENABLED flag is independent of the profile's: it stays true here
    // although the profile is disabled.
    EXPECT_TRUE(copy.bWaterMarkEnabled);
    EXPECT_TRUE(copy.bWatermarkBlockMode);
    EXPECT_EQ(copy.sWatermarkText, QStringLiteral("© Shop"));
    EXPECT_EQ(copy.sName, QStringLiteral("Back"));
    EXPECT_EQ(marked.watermarkLocation, 3);
}

struct PrefixCase {
    const char* prefix;
    const char* prefixName;
    const char* target;
    const char* log;
};

class ImageProfilePrefixes : public ::testing::TestWithParam<PrefixCase> {};

// The three names start from the lower-cased prefix, but only prefixName replaces it: "Thumb"
// gives "thumbnail", while the target and log forms keep "thumb". An empty prefix gives "default"
// there and empty strings for the other two, with no stray slash or dash.
TEST_P(ImageProfilePrefixes, NamesFollowFromThePrefix)
{
    const ImageProfile profile = profileOf(QStringLiteral("PREFIX=\"%1\"").arg(QString::fromUtf8(GetParam().prefix)));
    EXPECT_EQ(profile.prefixName(), QString::fromUtf8(GetParam().prefixName));
    EXPECT_EQ(profile.targetPrefix(), QString::fromUtf8(GetParam().target));
    EXPECT_EQ(profile.logPrefix(), QString::fromUtf8(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageProfilePrefixes,
                         ::testing::Values(PrefixCase{"", "default", "", ""},
                                           PrefixCase{"Thumb", "thumbnail", "thumb/", "thumb-"},
                                           PrefixCase{"LARGE", "large", "large/", "large-"},
                                           PrefixCase{"back", "back", "back/", "back-"}));

TEST(ImageProfileLists, ProductViewsPutTheMainPictureFirstAndLeaveOutThumbnailsAndEnlargements)
{
    const QDomDocument tables = tablesWith(QStringLiteral(
        "<PROFILE NAME=\"Back\" PREFIX=\"back\"/><PROFILE NAME=\"Main\" PREFIX=\"\"/>"
        "<PROFILE NAME=\"Thumb\" PREFIX=\"thumb\"/><PROFILE NAME=\"Zoom\" PREFIX=\"large\"/><PROFILE NAME=\"Side\"/>"
        "<PROFILE NAME=\"Hidden\" PREFIX=\"hidden\" CONFIGURABLE=\"FALSE\"/>"
        "<PROFILE NAME=\"Off\" PREFIX=\"off\" ENABLED=\"FALSE\"/>"));
    // Main moves ahead of Back, and the others keep document order. Thumb and Zoom are left out as
    // thumbnail and enlargement, Hidden because it is not configurable, and Off because it is
    // disabled.
    EXPECT_EQ(getImageXMLEnabledProductImages(tables), QStringLiteral("Main,Back,Side"));
    EXPECT_EQ(thumbnailProfileCount(tables), 1);
    // Zoom has the prefix "large" but not that name, so it does not count as an enlarged picture
    // here.
    EXPECT_FALSE(enlargedImagesCached(tables));
    // This count takes in every PROFILE, including the disabled and the non-configurable one.
    EXPECT_EQ(GetImageProfileCount(tables.documentElement().firstChildElement()), 7);
}

TEST(ImageProfileLists, EnlargedPicturesFollowTheProfileNamedLarge)
{
    // The name decides even when the prefix is "big"; a disabled profile does not count.
    EXPECT_TRUE(enlargedImagesCached(tablesWith(QStringLiteral("<PROFILE NAME=\"LARGE\" PREFIX=\"big\"/>"))));
    EXPECT_FALSE(enlargedImagesCached(
        tablesWith(QStringLiteral("<PROFILE NAME=\"Large\" ENABLED=\"FALSE\"/>"))));
}

// The count never drops to 0 here, even for a null table, so a result of 1 does not prove that a
// PROFILE exists. The list of product views is empty for the same table.
TEST(ImageProfileLists, ATableWithoutProfilesCountsAsOne)
{
    const QDomDocument tables = tablesWith(QString());
    EXPECT_EQ(GetImageProfileCount(tables.documentElement().firstChildElement()), 1);
    EXPECT_EQ(GetImageProfileCount(QDomElement()), 1);
    EXPECT_EQ(getImageXMLEnabledProductImages(tables), QString());
}

TEST(ImageProfileLists, CommaTextDropsOnlyTheLastComma)
{
    EXPECT_EQ(getCommaText({}), QString());
    // One empty entry gives a lone comma, which keeps it distinct from an empty list.
    EXPECT_EQ(getCommaText({QString()}), QStringLiteral(","));
    EXPECT_EQ(getCommaText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a,b"));
}

TEST(ImageProfileAllowance, ProfilesBeyondTheAccountLimitNeedTheirOwnOption)
{
    QStringList asked;
    // The first two profiles asked about pass on the limit of 2 alone; later ones need the
    // callback to return true for their option. Which profiles pass freely therefore depends on
    // the order of the calls.
    ImageProfileAllowance allowance(2, [&](const QString& option) {
        asked.append(option);
        return option == u"ImageProfileEnabledthumbnail";
    });
    const ImageProfile main = profileOf(QString());
    const ImageProfile back = profileOf(QStringLiteral("PREFIX=\"back\""));
    const ImageProfile thumb = profileOf(QStringLiteral("PREFIX=\"thumb\""));
    const ImageProfile large = profileOf(QStringLiteral("PREFIX=\"large\""));
    EXPECT_TRUE(allowance.allows(main));
    EXPECT_TRUE(allowance.allows(back));
    EXPECT_TRUE(allowance.allows(thumb));
    EXPECT_FALSE(allowance.allows(large));
    // Main and back never reach the callback. The option name ends in prefixName, hence
    // "thumbnail" rather than "thumb".
    EXPECT_EQ(asked, (QStringList{"ImageProfileEnabledthumbnail", "ImageProfileEnabledlarge"}));
    allowance.restart();
    // After the restart, large is the first in a new count and passes, although its option was
    // refused before.
    EXPECT_TRUE(allowance.allows(large));
}

TEST(ImageProfileFields, ANewProfileShowsTheEditorDefaults)
{
    // A null element stands for a new profile. The editor's defaults differ from the pass's: 450
    // by 370 instead of 30 by 30, and autoCrop off instead of on.
    const ImageProfileFields fields = ImageProfileFields::read(QDomElement());
    EXPECT_EQ(fields.maxWidth, 450);
    EXPECT_EQ(fields.maxHeight, 370);
    EXPECT_EQ(fields.compression, 88);
    EXPECT_EQ(fields.filter, 5);
    EXPECT_FALSE(fields.autoCrop);
    EXPECT_TRUE(fields.resize);
    EXPECT_EQ(fields.watermarkText, QStringLiteral("© my company"));
}

TEST(ImageProfileFields, StoredValuesAreShownAsTheyAreButTheLowestCompression)
{
    const QDomDocument document = tablesWith(QStringLiteral(
        "<PROFILE NAME=\"Tiny\" MAXWIDTH=\"10\" COMPRESSION=\"50\"/><PROFILE NAME=\"Fine\" COMPRESSION=\"94\">"
        "<WATERMARK>mine</WATERMARK></PROFILE>"));
    const QList<QDomElement> profiles = imageProfileElements(document.documentElement().firstChildElement());
    const ImageProfileFields tiny = ImageProfileFields::read(profiles[0]);
    EXPECT_EQ(tiny.maxWidth, 10);
    // Compression is the exception to showing stored values: 50 is raised to 88, while the width
    // of 10 above stays below the pass's minimum.
    EXPECT_EQ(tiny.compression, 88);
    EXPECT_EQ(tiny.watermarkText, QStringLiteral("© my company"));
    EXPECT_EQ(ImageProfileFields::read(profiles[1]).compression, 94);
    EXPECT_EQ(ImageProfileFields::read(profiles[1]).watermarkText, QStringLiteral("mine"));
    // The pass reads the same element within its bounds.
    EXPECT_EQ(ImageProfile::read(profiles[0]).maxWidth, 30);
}

TEST(ImageProfileFields, WrittenProfilesReadBackForTheEditorAndThePass)
{
    QDomDocument document = tablesWith(QStringLiteral("<PROFILE NAME=\"Main\"/>"));
    // A QDomElement is a handle to shared data, so writing to it changes the document that is
    // turned into text below.
    QDomElement profile = imageProfileElements(document.documentElement().firstChildElement()).value(0);
    ImageProfileFields fields;
    fields.name = QStringLiteral("Back");
    fields.prefix = QStringLiteral("back");
    fields.enabled = false;
    fields.maxWidth = 800;
    fields.maxHeight = 600;
    fields.compression = 92;
    fields.resize = false;
    fields.filter = 2;
    fields.folder = QStringLiteral("/pictures/back/");
    // This flag makes write set SOURCE to CUSTOM and stamp MODIFIED with the date passed in.
    fields.folderChanged = true;
    fields.watermarkEnabled = true;
    fields.watermarkBlockMode = true;
    fields.watermarkLocation = 1;
    // The ampersand and angle brackets must be escaped on saving and restored on loading, or the
    // text would not survive the round trip.
    fields.watermarkText = QStringLiteral("Shop & Co <1>");
    fields.write(profile, QStringLiteral("20240301"));

    // Through the document's text, as a save and a load would take it.
    const QDomDocument reloaded = parseWideStringXML(document.toString(), QStringLiteral("saved"));
    const QDomElement saved = imageProfileElements(reloaded.documentElement().firstChildElement()).value(0);
    const ImageProfileFields back = ImageProfileFields::read(saved);
    EXPECT_EQ(back.name, fields.name);
    EXPECT_EQ(back.prefix, fields.prefix);
    EXPECT_EQ(back.folder, fields.folder);
    EXPECT_EQ(back.watermarkText, fields.watermarkText);
    EXPECT_EQ(back.compression, 92);
    EXPECT_EQ(back.filter, 2);
    const QDomElement directory = saved.firstChildElement(QStringLiteral("DIRECTORY"));
    EXPECT_EQ(directory.attribute(QStringLiteral("SOURCE")), QStringLiteral("CUSTOM"));
    EXPECT_EQ(directory.attribute(QStringLiteral("MODIFIED")), QStringLiteral("20240301"));
    EXPECT_EQ(saved.attribute(QStringLiteral("RESIZE")), QStringLiteral("FALSE"));
    // The same saved element must also suit the pass; 800 lies within its bounds and so comes back
    // unchanged.
    const ImageProfile pass = ImageProfile::read(saved);
    EXPECT_FALSE(pass.enabled);
    EXPECT_FALSE(pass.resize);
    EXPECT_EQ(pass.maxWidth, 800);
    EXPECT_TRUE(pass.watermarkEnabled);
    EXPECT_TRUE(pass.watermarkBlockMode);

    // An unchanged folder keeps its source.
    ImageProfileFields same = back;
    same.folderChanged = false;
    // Puts back a source other than CUSTOM, so the second write would show if it replaced the
    // source without a folder change.
    SetXMLAttribAsString(saved.firstChildElement(QStringLiteral("DIRECTORY")), QStringLiteral("SOURCE"),
                         QStringLiteral("RMS"));
    same.write(saved, QStringLiteral("20240302"));
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("DIRECTORY")).attribute(QStringLiteral("SOURCE")),
              QStringLiteral("RMS"));
    // Writing twice must reuse the existing WATERMARK element; appending another would make this
    // count 2.
    EXPECT_EQ(saved.elementsByTagName(QStringLiteral("WATERMARK")).size(), 1);
}

}  // namespace
}  // namespace qmx
