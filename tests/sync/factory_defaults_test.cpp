/*
 * Checks when FactoryDefaults downloads a default file, what a failed download leaves behind, and
 * which path it names for a local copy. The fixture starts a reference web store while its members
 * are constructed, then builds the address rule, the downloader and the object under test on top
 * of it, in declaration order. A test serves files from the store, dates a local copy relative to
 * a fixed clock, calls the update, and judges it by two things: how often the store was asked and
 * which bytes lie on disk.
 */
#include "sync/factory_defaults.h"
#include "sync/quillmart_download.h"
#include "sync/webstore_url.h"
#include "webstore/reference_web_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::ReferenceWebStore;

// Both the file dates and the clock handed to FactoryDefaults come from this instant, so an age of
// 3601 seconds is exact however long the test takes.
const QDateTime kNow = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
const QByteArray kOldTables = "<TABLES VERSION=\"10\"/>";
const QByteArray kNewTables = "<TABLES VERSION=\"11\"><TABLE NAME=\"Item\"/></TABLES>";

class FactoryDefaultsTest : public ::testing::Test {
protected:
    // The store is already running, or has failed to, when this is reached. The error is kept in a
    // member because ASSERT_TRUE returns from its function and cannot be used while members are
    // initialised.
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        setting.WebstoreURL = QStringLiteral("http://shop.example/store");
    }

    // Started before the address rule is built, which needs the store's front host.
    static QString started(ReferenceWebStore& store)
    {
        QString error;
        return store.start(&error) ? QString() : error;
    }

    // The local copy with the content, last changed the given seconds before now.
    void writeLocal(const QString& path, const QByteArray& content, qint64 ageSeconds)
    {
        // An ASSERT in a helper leaves only the helper; the test itself goes on. A negative age
        // dates the file ahead of kNow: -60 gives one minute in the future.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        ASSERT_TRUE(file.flush());  // a later write would date the file again
        ASSERT_TRUE(file.setFileTime(kNow.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    static QByteArray readFile(const QString& path)
    {
        // A file that cannot be opened reads as empty, so comparing with expected content fails
        // instead of needing a check of its own.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // How often the store was asked for the file below its factory-defaults folder.
    int requestsFor(const QString& path) const
    {
        // The whole path is compared, so a request for RMSSO.MYSQL/tables.xml is not counted for
        // RMSSO/tables.xml. That lets the fallback test tell the two apart.
        const QByteArray wanted = store.factoryDefaultsPath() + path.toUtf8();
        int count = 0;
        for (const auto& request : store.requests())
            count += request.path == wanted ? 1 : 0;
        return count;
    }

    QString localTables() const { return defaults.GetFactoryDefaultTableXML(QStringLiteral("RMSSO")); }

    ReferenceWebStore store{ReferenceWebStore::Options{false}};
    // Its initialiser starts the store, so it must stay below store and above urls and download,
    // which read the front host and the CA certificate from it.
    const QString startError = started(store);
    QTemporaryDir profile;
    QTemporaryDir install;
    TQmxWebstoreSetting setting;
    RemoteURLQualifier urls{setting, WebstoreHosts{store.frontHost(), QString()}, CommandLine({}), [] { return 1; }};
    SilentDownloader download{QuillmartDownloadSettings{std::chrono::seconds(20), {store.caCertificate()}, {}}};
    // The callback below reads this member at each call, so a test can switch the edition after
    // defaults has been built.
    QString edition = QStringLiteral("RMSSO");
    FactoryDefaults defaults{{profile.path(), install.path()},
                             {[this] { return edition; }, [] { return QStringLiteral("MYSQL"); }},
                             urls,
                             download,
                             {},
                             [] { return kNow; }};
};

struct FreshnessCase {
    const char* name;
    bool localExists;
    // Counted back from kNow; not used when localExists is false.
    qint64 ageSeconds;
    bool fetched;
};

class FactoryDefaultFreshnessTest : public FactoryDefaultsTest, public ::testing::WithParamInterface<FreshnessCase> {};

TEST_P(FactoryDefaultFreshnessTest, DownloadsOnlyAMissingOrStaleCopy)
{
    const FreshnessCase& c = GetParam();
    // The new file is on offer in each case, so an old copy left in place means that the store was
    // not asked.
    store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), kNewTables);
    if (c.localExists)
        writeLocal(localTables(), kOldTables, c.ageSeconds);

    // A copy that is fresh enough also counts as success. Only the request count and the content
    // show whether a download took place.
    EXPECT_TRUE(defaults.UpdateFactoryDefaultFile(QStringLiteral("RMSSO"), QStringLiteral("tables.xml"), localTables()));

    EXPECT_EQ(requestsFor(QStringLiteral("RMSSO/tables.xml")), c.fetched ? 1 : 0);
    EXPECT_EQ(readFile(localTables()), c.fetched ? kNewTables : kOldTables);
}

// The limit is one hour and belongs to the fresh side: 3600 seconds is kept, 3601 is fetched. A
// date in the future counts as stale, although its age of -60 is below the limit.
INSTANTIATE_TEST_SUITE_P(Ages, FactoryDefaultFreshnessTest,
                         ::testing::Values(FreshnessCase{"Missing", false, 0, true},
                                           FreshnessCase{"OverAnHourOld", true, 3601, true},
                                           FreshnessCase{"AnHourOld", true, 3600, false},
                                           FreshnessCase{"Fresh", true, 10, false},
                                           FreshnessCase{"DatedInTheFuture", true, -60, true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Failure { NotFound, CutOff, Malformed, UntrustedCertificate };

struct FailureCase {
    const char* name;
    Failure failure;
};

class FactoryDefaultFailureTest : public FactoryDefaultsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FactoryDefaultFailureTest, KeepsTheOldCopy)
{
    switch (GetParam().failure) {
    case Failure::NotFound:
        // Nothing is served, so the store has no such file to give.
        break;
    case Failure::CutOff:
        // Its first half still parses, so only the transport can tell that it is cut short.
        store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), kNewTables + QByteArray(200, '\n'));
        store.scriptFactoryDefaultReply(test::FileReply::CutOff);
        break;
    case Failure::Malformed:
        // Arrives complete but leaves its elements open, so it takes a parse of the content to
        // refuse it.
        store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), "<TABLES VERSION=\"11\"><TABLE>");
        break;
    case Failure::UntrustedCertificate:
        store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), kNewTables);
        store.presentUntrustedCertificate(true);
        break;
    }
    // Two hours is past the one-hour limit, so a download is attempted and its failure is what
    // keeps the old copy.
    writeLocal(localTables(), kOldTables, 7200);

    EXPECT_FALSE(
        defaults.UpdateFactoryDefaultFile(QStringLiteral("RMSSO"), QStringLiteral("tables.xml"), localTables()));

    EXPECT_EQ(readFile(localTables()), kOldTables);
    // With a refused certificate the connection ends before a request need reach the store, so the
    // count is checked for the other failures only.
    if (GetParam().failure != Failure::UntrustedCertificate) {
        EXPECT_EQ(requestsFor(QStringLiteral("RMSSO/tables.xml")), 1);
    }
    // The next, successful download overwrites what the failed one left behind.
    store.presentUntrustedCertificate(false);
    // The kept copy is still dated two hours back, so the next call tries again.
    store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), kNewTables);
    EXPECT_TRUE(defaults.UpdateFactoryDefaultFile(QStringLiteral("RMSSO"), QStringLiteral("tables.xml"), localTables()));
    EXPECT_EQ(readFile(localTables()), kNewTables);
}

INSTANTIATE_TEST_SUITE_P(Downloads, FactoryDefaultFailureTest,
                         ::testing::Values(FailureCase{"NotFound", Failure::NotFound},
                                           FailureCase{"CutOff", Failure::CutOff},
                                           FailureCase{"Malformed", Failure::Malformed},
                                           FailureCase{"UntrustedCertificate", Failure::UntrustedCertificate}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FactoryDefaultsTest, EditionFilesFallBackFromTheDatabaseTypeToTheEditionAlone)
{
    edition = QStringLiteral("RMSHQ_SERVER");
    store.serveFactoryDefault(QStringLiteral("RMSHQ_SERVER/tables.xml"), kNewTables);
    // Navigation is looked up under RMSSO even though the edition is RMSHQ_SERVER.
    store.serveFactoryDefault(QStringLiteral("RMSSO.MYSQL/navigation.xml"), "<NAVIGATION/>");

    EXPECT_TRUE(defaults.UpdateFactoryDefaults(QStringLiteral("RMSHQ_SERVER")));

    // The folder with the database type is asked first and has no tables file, so the edition's
    // own folder is asked next. For navigation the first folder answers, hence no second request.
    EXPECT_EQ(requestsFor(QStringLiteral("RMSHQ_SERVER.MYSQL/tables.xml")), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("RMSHQ_SERVER/tables.xml")), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("RMSSO/navigation.xml")), 0);
    EXPECT_EQ(readFile(QDir(profile.path()).filePath(QStringLiteral("FactoryDefaults/RMSHQ_SERVER-tables.xml"))),
              kNewTables);
    EXPECT_EQ(readFile(defaults.GetNavigationXMLFilePath()), QByteArray("<NAVIGATION/>"));
}

TEST_F(FactoryDefaultsTest, NoTablesFileAnywhereFails)
{
    EXPECT_FALSE(defaults.UpdateFactoryDefaults(QStringLiteral("RMSSO")));
    // A failed first download must not leave an empty or partial file, which would pass for a
    // local copy later.
    EXPECT_FALSE(QFile::exists(localTables()));
}

TEST_F(FactoryDefaultsTest, ShippedFilesFallBackToTheEditionFolder)
{
    const QDir init(QDir(install.path()).filePath(QStringLiteral("Init")));
    ASSERT_TRUE(init.mkpath(QStringLiteral("Editions/RMSSO")));
    // The helper is used just to create the files; their age plays no part in this test.
    writeLocal(init.filePath(QStringLiteral("Shipped.xml")), "<A/>", 0);
    writeLocal(init.filePath(QStringLiteral("Editions/RMSSO/Edition.xml")), "<B/>", 0);

    // The tables file is an exception: its path is the downloaded copy's, whatever the flag,
    // letter case or existence of the file.
    EXPECT_EQ(defaults.GetDefaultEditionConfigFile(QStringLiteral("Tables.XML"), false), localTables());
    EXPECT_EQ(defaults.GetDefaultEditionConfigFile(QStringLiteral("Shipped.xml"), true),
              init.filePath(QStringLiteral("Shipped.xml")));
    EXPECT_EQ(defaults.GetDefaultEditionConfigFile(QStringLiteral("Edition.xml"), true),
              init.filePath(QStringLiteral("Editions/RMSSO/Edition.xml")));
    // Without the flag the edition folder is not searched, and the plain Init path comes back
    // although no file is there. The same path is the answer below for RMS, which has no edition
    // folder.
    EXPECT_EQ(defaults.GetDefaultEditionConfigFile(QStringLiteral("Edition.xml"), false),
              init.filePath(QStringLiteral("Edition.xml")));
    edition = QStringLiteral("RMS");
    EXPECT_EQ(defaults.GetDefaultEditionConfigFile(QStringLiteral("Edition.xml"), true),
              init.filePath(QStringLiteral("Edition.xml")));
}

}  // namespace
}  // namespace qmx
