/*
 * Runs one window through support uploads and file downloads against a reference store on the
 * local machine, and checks both ends: what the store received, and what the user, the log and the
 * disk are left with. The base fixture starts the store, points the settings at it and writes a
 * random package; window() then builds a window wired to the fixture's prompts, log and status
 * lists. Interactive cases start a transfer and run exec() for its outcome, while silent ones wait
 * for the window to destroy itself. The download fixture builds on the same setup and serves the
 * package's bytes as the file to fetch.
 */
#include "ui/frm_support_uploader.h"

#include "platform/exception.h"
#include "support/recording_prompts.h"
#include "webstore/reference_web_store.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::RecordedUpload;
using test::ReferenceWebStore;
using test::SupportReply;

const QString kAuthText = QStringLiteral("test-shared-18char");
// The blanks, capitals, scheme and path are there to be stripped: the portal must receive plain
// kDomain.
const QString kStoreAddress = QStringLiteral("  HTTPS://Shop.Example.COM/store/  ");
const QString kDomain = QStringLiteral("shop.example.com");
const QString kFailedPrefix =
    QStringLiteral("Submission FAILED! Check your WebStore URL and try again.\n\nError code was: ");

class SupportUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        store.setSupportAuthText(kAuthText);
        // The port is known only once the store has started, so start() has to come first.
        settings.portalHost = QStringLiteral("127.0.0.1:%1").arg(store.port());
        // The store's own authority has to be supplied, or the TLS handshake would fail as it does
        // in the UntrustedCertificate case.
        settings.caCertificates = {store.caCertificate()};
        settings.authText = kAuthText;
        settings.displayVersion = QStringLiteral("2.5.0 Build 7");
        // Bounds only a hang; the stall case sets its own.
        settings.timeout = std::chrono::seconds(60);

        package = folder.filePath(QStringLiteral("Qmx Sync Diagnostic Info.dxp"));
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Large enough to go out in several chunks.
        content.resize(600 * 1024);
        // A fixed seed gives the same bytes on each run. The count is in 32-bit words, 614400 / 4
        // = 153600, so the size must stay a multiple of 4 or the last bytes would not be filled.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        file.write(content);
    }

    // A window for the reference store's portal; its status texts are kept in order.
    std::unique_ptr<TfrmSupportUploader> window()
    {
        // The callbacks capture the fixture, so the window must not outlive it.
        auto uploader = std::make_unique<TfrmSupportUploader>(
            settings, prompts, [this](const QString& line, quint32 color) { logged.append({line, color}); });
        uploader->setUploadTarget(kStoreAddress, QStringLiteral("RMSSO"));
        QObject::connect(uploader.get(), &TfrmSupportUploader::statusChanged,
                         [this](const QString& text) { statuses.append(text); });
        return uploader;
    }

    // Runs a silent upload until its window has freed itself.
    void uploadSilently()
    {
        // A silent window deletes itself, so the unique_ptr has to give it up or it would be
        // deleted twice.
        TfrmSupportUploader* uploader = window().release();
        // The spy's wait() counts only a signal that arrives while it is waiting, so the window
        // has to go from within the event loop and not during DoUploadFile.
        QSignalSpy destroyed(uploader, &QObject::destroyed);
        uploader->setSilentMode(true);
        uploader->DoUploadFile(package, true);
        // The bound only catches a hang.
        ASSERT_TRUE(destroyed.wait(120000));
    }

    ReferenceWebStore store{ReferenceWebStore::Options{false}};
    SupportPortalSettings settings;
    test::RecordingPrompts prompts;
    QList<std::pair<QString, quint32>> logged;
    QStringList statuses;
    QTemporaryDir folder;
    QString package;
    QByteArray content;
};

TEST_F(SupportUploaderTest, PostsThePackageWithProgressAndThanksTheUser)
{
    auto uploader = window();
    // A true result means just that the upload has started; its outcome arrives while exec() runs
    // the event loop, and decides the dialog's result.
    ASSERT_TRUE(uploader->DoUploadFile(package, false));
    EXPECT_EQ(uploader->exec(), QDialog::Accepted);

    ASSERT_EQ(store.supportUploads().size(), 1);
    const RecordedUpload upload = store.supportUploads().first();
    EXPECT_EQ(upload.domain, kDomain);
    EXPECT_EQ(upload.edition, QStringLiteral("RMSSO"));
    EXPECT_TRUE(upload.authCodeValid) << upload.authCode.toStdString();
    EXPECT_TRUE(upload.contentType.startsWith("multipart/form-data; boundary=")) << upload.contentType.toStdString();
    EXPECT_EQ(upload.userAgent, "Qmx Sync 2.5.0 Build 7");
    EXPECT_EQ(upload.fieldName, "debugfile");
    EXPECT_EQ(upload.fileName, QStringLiteral("Qmx Sync Diagnostic Info.dxp"));
    EXPECT_EQ(upload.partContentType, "application/octet");
    // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of printing 600 KB of
    // random bytes.
    EXPECT_TRUE(upload.content == content) << "the portal received " << upload.content.size() << " bytes";

    // Progress reaches the whole body, then the answer is awaited.
    const QString whole = QStringLiteral("Uploading %1 of %1 bytes").arg(upload.bodySize);
    // The last three texts are cut out below, so there must be that many; the number of progress
    // texts before them is left open. A single arg() fills both %1 markers of the expected text,
    // giving the same count twice.
    ASSERT_GE(statuses.size(), 3);
    EXPECT_TRUE(statuses.first().startsWith(QStringLiteral("Uploading "))) << statuses.first().toStdString();
    EXPECT_EQ(statuses.mid(statuses.size() - 3),
              (QStringList{whole, QStringLiteral("Awaiting response...!"),
                           QStringLiteral("Submission was successful, thank you!")}));
    EXPECT_EQ(uploader->progressValue(), uploader->progressMaximum());
    // Equal value and maximum would also hold for a bar that never moved from 0 of 0 or 1 of 1.
    EXPECT_GT(uploader->progressMaximum(), 1);

    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.first().kind, PromptKind::Information);
    EXPECT_EQ(prompts.shown.first().caption, QStringLiteral("Submission Status"));
    EXPECT_EQ(prompts.shown.first().text,
              QStringLiteral("Thanks! Diagnostic data was successfully submitted to Quillmart support."));
    // An interactive upload leaves the package on the desktop.
    EXPECT_TRUE(QFile::exists(package));
}

// One way for an upload to fail, with what the user must then be told and what the store must have
// seen.
struct FailureCase {
    const char* name;
    // Runs on the started store and on the settings before the window is built.
    std::function<void(ReferenceWebStore&, SupportPortalSettings&)> arrange;
    // It is 9876 when the server answered without confirming, and Qt's own network error number
    // when no answer was obtained.
    QString code;
    QString reason;  // part of the message
    // Counts uploads that reached the store, whether it accepted them or not; it is 0 only where
    // the handshake fails before a request can be sent.
    int uploadsReceived;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of FailureCase; without
// it a failure would print the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SupportUploadFailure : public SupportUploaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SupportUploadFailure, TellsTheUserAndKeepsThePackage)
{
    // Has to precede window(), which passes the settings on to the uploader.
    GetParam().arrange(store, settings);
    auto uploader = window();
    ASSERT_TRUE(uploader->DoUploadFile(package, true));
    EXPECT_EQ(uploader->exec(), QDialog::Rejected);

    EXPECT_EQ(uploader->statusText(), QStringLiteral("Submission was not successful"));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.first().kind, PromptKind::Error);
    EXPECT_EQ(prompts.shown.first().caption, QStringLiteral("Submission Status"));
    const QString text = prompts.shown.first().text;
    // The trailing blank pins the end of the code: 9876 would otherwise also match 98765.
    EXPECT_TRUE(text.startsWith(kFailedPrefix + GetParam().code + QLatin1Char(' '))) << text.toStdString();
    EXPECT_TRUE(text.contains(GetParam().reason)) << text.toStdString();
    EXPECT_EQ(store.supportUploads().size(), GetParam().uploadsReceived);
    // Even when asked to delete it, a package that did not arrive is kept.
    EXPECT_TRUE(QFile::exists(package));
}

// The closing lambda turns each case name into part of the test name, so names must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupportUploadFailure,
    ::testing::Values(
        FailureCase{"ReplyWithoutSuccessLine",
                    [](ReferenceWebStore& s, SupportPortalSettings&) { s.scriptSupportReply(SupportReply::Reject); },
                    QStringLiteral("9876"), QStringLiteral("did not confirm the upload"), 1},
        FailureCase{"Refused",
                    [](ReferenceWebStore& s, SupportPortalSettings&) { s.scriptSupportReply(SupportReply::Refuse); },
                    QStringLiteral("9876"), QStringLiteral("status 403"), 1},
        FailureCase{"WrongAuthorisationText",
                    [](ReferenceWebStore&, SupportPortalSettings& p) { p.authText = QStringLiteral("not-the-shared-one"); },
                    QStringLiteral("9876"), QStringLiteral("did not confirm the upload"), 1},
        FailureCase{"UntrustedCertificate",
                    [](ReferenceWebStore& s, SupportPortalSettings&) { s.presentUntrustedCertificate(true); },
                    QString::number(QNetworkReply::SslHandshakeFailedError), QStringLiteral("SSL"), 0},
        FailureCase{"Stalled",
                    [](ReferenceWebStore& s, SupportPortalSettings& p) {
                        s.scriptSupportReply(SupportReply::Stall);
                        // Replaces the 60 seconds from SetUp, so the silent store is given up on
                        // after 1 second, and the expected message carries that number.
                        p.timeout = std::chrono::seconds(1);
                    },
                    QString::number(QNetworkReply::OperationCanceledError),
                    QStringLiteral("did not answer within 1 seconds"), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupportUploaderTest, SilentUploadLogsTheOutcomeAndDeletesOnlyAnArrivedPackage)
{
    // The script covers one reply: the second upload below succeeds without being scripted again.
    store.scriptSupportReply(SupportReply::Refuse);
    uploadSilently();
    // uploadSilently() asks for deletion both times, so it is the refusal that saves the file
    // here.
    EXPECT_TRUE(QFile::exists(package));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().second, LogColor::Red);
    EXPECT_TRUE(logged.first().first.contains(QStringLiteral("Error code was: 9876"))) << logged.first().first.toStdString();

    // Emptied so that the next count covers the second upload alone.
    logged.clear();
    uploadSilently();
    EXPECT_FALSE(QFile::exists(package));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().second, LogColor::Blue);
    // The store's list is not reset between the two runs and includes the refused upload.
    EXPECT_EQ(store.supportUploads().size(), 2);
    // Silent means no box at all.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(SupportUploaderTest, MissingFileIsReportedWithoutARequest)
{
    auto uploader = window();
    const QString missing = folder.filePath(QStringLiteral("gone.dxp"));
    // Failure is reported at once through the return value and the prompt, so there is no exec()
    // to run.
    EXPECT_FALSE(uploader->DoUploadFile(missing, false));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.first().kind, PromptKind::Error);
    EXPECT_TRUE(prompts.shown.first().text.contains(missing)) << prompts.shown.first().text.toStdString();
    EXPECT_TRUE(store.requests().isEmpty());
}

// The same window downloading one file of the store, over the content of the package.
class SupportDownloaderTest : public SupportUploaderTest {
protected:
    void SetUp() override
    {
        // Must come first: it starts the store and fills the content that is served below.
        SupportUploaderTest::SetUp();
        target = downloads.filePath(QStringLiteral("RMSSO-tables.xml"));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOld);
        store.serveFactoryDefault(kPath, content);
    }

    QByteArray targetContent() const
    {
        QFile file(target);
        // An unreadable or missing target yields an empty array, which equals neither the old nor
        // the new content, so the comparisons fail as they should.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A download leaves nothing but the target, whatever its end.
    QStringList downloadedFiles() const { return QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden); }

    static bool labelHidden(const QDialog& window, const char* name)
    {
        // The window has not been shown when this is asked, so isVisible() would be false for
        // every label; isHidden() tells an explicitly hidden one apart. A label that is not found
        // counts as not hidden.
        const auto* label = window.findChild<QLabel*>(QLatin1String(name));
        return label && label->isHidden();
    }

    const QString kPath = QStringLiteral("RMSSO/tables.xml");
    const QByteArray kOld = "<TABLES VERSION=\"10\"/>";
    QTemporaryDir downloads;
    QString target;
};

TEST_F(SupportDownloaderTest, DownloadsWithProgressAndReplacesTheFile)
{
    auto downloader = window();
    // Title and labels are already changed when this returns, which is why they are checked before
    // exec().
    downloader->DoDownloadFile(store.factoryDefaultUrl(kPath), target);
    EXPECT_EQ(downloader->windowTitle(), QStringLiteral("Downloading updates, please wait ..."));
    EXPECT_TRUE(labelHidden(*downloader, "lblFilename"));
    EXPECT_TRUE(labelHidden(*downloader, "lblFilenameValue"));
    EXPECT_EQ(downloader->exec(), QDialog::Accepted);

    EXPECT_TRUE(targetContent() == content) << "the file holds " << targetContent().size() << " bytes";
    EXPECT_EQ(downloadedFiles(), QStringList{QStringLiteral("RMSSO-tables.xml")});
    // The bar runs to the whole length, counted in kilobytes.
    EXPECT_EQ(downloader->progressMaximum(), content.size() / 1024);
    EXPECT_EQ(downloader->progressValue(), downloader->progressMaximum());
    // The full list is compared, so a download must signal no progress texts, unlike an upload.
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Download successful, thank you!")});
    EXPECT_TRUE(downloader->downloadError().isEmpty());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(SupportDownloaderTest, AFailedDownloadEndsWithCancelAndKeepsTheFile)
{
    // Nothing is served under this path, so the store answers 404.
    const QString url = store.factoryDefaultUrl(QStringLiteral("RMSSO/none.xml"));
    auto downloader = window();
    downloader->DoDownloadFile(url, target);
    EXPECT_EQ(downloader->exec(), QDialog::Rejected);

    EXPECT_EQ(downloader->statusText(), QStringLiteral("Download not successful"));
    EXPECT_EQ(downloader->downloadError(),
              QStringLiteral("The download of %1 failed: the server answered with status 404").arg(url));
    // The error reply must not have replaced or emptied the earlier file.
    EXPECT_EQ(targetContent(), kOld);
    EXPECT_EQ(downloadedFiles(), QStringList{QStringLiteral("RMSSO-tables.xml")});
    // The caller decides what to tell the user.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(SupportDownloaderTest, AnAddressThatCannotBeRequestedRaisesAndWritesTheDebugLine)
{
    auto downloader = window();
    QStringList debugLines;
    downloader->setDebugLog([&](const QString& line) { debugLines.append(line); });
    // Without scheme and host there is no server to ask, so the call throws straight away instead
    // of ending through exec().
    const QString url = QStringLiteral("files/xml/sync_factory_defaults/RMSSO/tables.xml");
    QString raised;
    try {
        downloader->DoDownloadFile(url, target);
    } catch (const QmxException& e) {
        raised = e.message();
    }
    // If nothing was thrown, the text is still empty and this check fails.
    EXPECT_TRUE(raised.startsWith(QStringLiteral("The download of ") + url)) << raised.toStdString();
    // The debug line repeats the exception's message behind a fixed prefix, and is written exactly
    // once.
    EXPECT_EQ(debugLines, QStringList{QStringLiteral("ERROR during DoDownloadFile: ") + raised});
    EXPECT_TRUE(store.requests().isEmpty());
    EXPECT_EQ(targetContent(), kOld);
}

}  // namespace
}  // namespace qmx
