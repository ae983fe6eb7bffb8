// The image configuration check of a run against the reference web store: the store hears of
// the product views, enlarged pictures and thumbnails, and gets the table definitions, only when
// the profiles differ from what it was last told.
#include "webstore_client_world.h"

#include "common/xml_helpers.h"
#include "platform/qt_printers.h"
#include "sync/image_configuration.h"
#include "webstore/reference_web_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::CartwireOperation;

// Yields one value of each kind. Main and Back are the product views, the thumb prefix gives a
// thumbnail count of 1, and the enabled large prefix switches enlarged pictures on.
const QString kTables = QStringLiteral(
    "<TABLES><TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION>"
    "<PROFILE NAME=\"Main\" PREFIX=\"\"/><PROFILE NAME=\"Back\" PREFIX=\"back\"/>"
    "<PROFILE NAME=\"Thumbnail\" PREFIX=\"thumb\"/><PROFILE NAME=\"Large\" PREFIX=\"large\" ENABLED=\"TRUE\"/>"
    "</DEFINITION></TABLE></TABLES>");

// What the profile remembers of the last push, and whether the check must push again.
struct MarkerCase {
    const char* name;
    const char* configured;  // nullptr: no attribute
    const char* thumbnails;
    bool pushed;
};

class ImageConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        ASSERT_TRUE(folder.isValid());
        // The same text exists twice: parsed for the check to read, and as a file whose bytes are
        // uploaded. The tests compare the upload with this text, so the two must stay equal.
        tables = parseWideStringXML(kTables, QStringLiteral("Tables.XML"));
        QFile file(tablesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kTables.toUtf8());
        profiles = parseWideStringXML(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop\"/></PROFILES>"),
                                      QStringLiteral("Profiles.XML"));
    }
    QString tablesPath() const { return folder.filePath(QStringLiteral("Tables.XML")); }
    // A QDomElement is a handle to shared nodes, so setting an attribute on the returned copy
    // changes the profiles document itself.
    QDomElement profile() const { return profiles.documentElement().firstChildElement(); }
    // Each call is a new run with its own login, while the store and the profiles carry over.
    // Calling it twice therefore acts like two successive runs.
    void check()
    {
        SyncRun run(client.view, runWorld.engine(), client.connection(runWorld), runWorld.log(), [] {});
        // As in a run, where the check follows the login.
        ASSERT_TRUE(run.AmIConnected());
        // The three callbacks supply the profile, store the new marker in it and name the tables
        // file. The markers a test reads afterwards are those written by the second callback.
        ImageConfigurationCheck(run, *client.service, tables,
                                {[this] { return profile(); },
                                 [this](const QString& marker, int thumbnails) {
                                     SetXMLAttribAsString(profile(), QStringLiteral("CONFIGURED"), marker);
                                     SetXMLAttribAsInt(profile(), QStringLiteral("THUMBNAILS"), thumbnails);
                                 },
                                 [this] { return tablesPath(); }})
            .checkImageXmlChecksum();
    }

    test::WebStoreClientWorld client{test::ReferenceWebStore::Options{false}};
    test::SyncRunWorld runWorld;
    QTemporaryDir folder;
    QDomDocument tables;
    QDomDocument profiles;
};

class ImageConfigurationMarkers : public ImageConfigurationTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ImageConfigurationMarkers, PushesOnlyAChangedConfiguration)
{
    // A null pointer leaves the attribute out altogether, which is a different case from a marker
    // of "0".
    if (GetParam().configured)
        profile().setAttribute(QStringLiteral("CONFIGURED"), QString::fromLatin1(GetParam().configured));
    profile().setAttribute(QStringLiteral("THUMBNAILS"), QString::fromLatin1(GetParam().thumbnails));

    check();

    // An unchanged configuration must cost no call at all, neither the settings nor the upload.
    if (!GetParam().pushed) {
        EXPECT_EQ(client.store.callCount(CartwireOperation::UpdateStoreConfig), 0);
        EXPECT_EQ(client.store.callCount(CartwireOperation::UploadImage), 0);
        return;
    }
    const QMap<QString, QString> expected{{QStringLiteral("AdditionalProductViews"), QStringLiteral("Main,Back")},
                                          {QStringLiteral("CachedEnlargedImages"), QStringLiteral("1")},
                                          {QStringLiteral("CachedThumbnailCount"), QStringLiteral("1")}};
    EXPECT_EQ(client.store.storeConfig(), expected);
    const QList<test::StoredFile> uploads = client.store.uploads();
    // The definitions go up once, as the bytes of the file on disk.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].folder, QStringLiteral("imagexml"));
    EXPECT_EQ(uploads[0].name, QStringLiteral("images.xml"));
    EXPECT_EQ(uploads[0].bytes, kTables.toUtf8());
    // After a push both markers hold what the store was told, so the next check would find nothing
    // changed.
    EXPECT_EQ(profile().attribute(QStringLiteral("CONFIGURED")), QStringLiteral("Main,Back"));
    EXPECT_EQ(profile().attribute(QStringLiteral("THUMBNAILS")), QStringLiteral("1"));
}

// Only a match in both markers suppresses the push. Main alone differs from Main,Back, and a count
// of 2 differs from the one thumbnail profile, so either is enough to send everything again.
INSTANTIATE_TEST_SUITE_P(Cases, ImageConfigurationMarkers,
                         ::testing::Values(MarkerCase{"Unchanged", "Main,Back", "1", false},
                                           MarkerCase{"NeverConfigured", nullptr, "1", true},
                                           MarkerCase{"Reset", "0", "0", true},
                                           MarkerCase{"OtherViews", "Main", "1", true},
                                           MarkerCase{"OtherThumbnailCount", "Main,Back", "2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageConfigurationTest, AFailedPushKeepsTheMarkerSoItIsTriedAgain)
{
    profile().setAttribute(QStringLiteral("CONFIGURED"), QStringLiteral("0"));
    // The fault hits the first of the two calls. The upload is then skipped and the marker keeps
    // its "0", so a later check sees a difference and pushes again.
    client.store.faultNext(CartwireOperation::UpdateStoreConfig, QStringLiteral("not now"));

    check();

    EXPECT_EQ(profile().attribute(QStringLiteral("CONFIGURED")), QStringLiteral("0"));
    EXPECT_EQ(client.store.callCount(CartwireOperation::UploadImage), 0);
    // The failure is not logged as an error of the run.
    EXPECT_EQ(runWorld.errorLines(), QStringList());
}

TEST_F(ImageConfigurationTest, ASingleProductViewIsSentAsZeroAndNoImageTableSendsNothing)
{
    tables = parseWideStringXML(QStringLiteral("<TABLES><TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION>"
                                               "<PROFILE NAME=\"Main\" PREFIX=\"\"/></DEFINITION></TABLE></TABLES>"),
                                QStringLiteral("Tables.XML"));
    // No marker has been set yet, so this check pushes. One view means no additional ones, which
    // is sent as "0" and not as the name Main.
    check();
    EXPECT_EQ(client.store.storeConfig().value(QStringLiteral("AdditionalProductViews")), QStringLiteral("0"));
    EXPECT_EQ(client.store.storeConfig().value(QStringLiteral("CachedEnlargedImages")), QStringLiteral("0"));
    EXPECT_EQ(client.store.storeConfig().value(QStringLiteral("CachedThumbnailCount")), QStringLiteral("0"));

    tables = parseWideStringXML(QStringLiteral("<TABLES><TABLE NAME=\"Item\"/></TABLES>"), QStringLiteral("Tables.XML"));
    // The reset marker would force a push if there were an image table. The call count staying at
    // 1, from the first check, shows that the missing table stops it.
    profile().setAttribute(QStringLiteral("CONFIGURED"), QStringLiteral("0"));
    check();
    EXPECT_EQ(client.store.callCount(CartwireOperation::UpdateStoreConfig), 1);
}

}  // namespace
}  // namespace qmx
