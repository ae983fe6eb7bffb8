#include "sync/quillmart_download.h"
#include "webstore/reference_web_store.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::FileReply;
using test::ReferenceWebStore;

const QString kPath = QStringLiteral("RMSSO/tables.xml");
const QByteArray kOld = "<TABLES VERSION=\"10\"/>";

class QuillmartDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        // Several chunks, and bytes of every value.
        content.resize(300 * 1024);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        target = folder.filePath(QStringLiteral("RMSSO-tables.xml"));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOld);
    }

    bool download(const QString& url, QString* error, const ContentCheck& check = {})
    {
        return SilentDownloader(settings).DownloadFileFromQuillmart(url, target, check, error);
    }

    QByteArray targetContent() const
    {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Everything in the folder: a failed download leaves no "~" or other file behind.
    QStringList folderFiles() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    ReferenceWebStore store{ReferenceWebStore::Options{false}};
    // Bounds only a hang; the stall case sets its own.
    QuillmartDownloadSettings settings{std::chrono::seconds(60), {store.caCertificate()}, QStringLiteral("2.5.0 Build 7")};
    QTemporaryDir folder;
    QString target;
    QByteArray content;
};

TEST_F(QuillmartDownloadTest, ReplacesTheFileByteForByte)
{
    store.serveFactoryDefault(kPath, content);
    QString error;
    ASSERT_TRUE(download(store.factoryDefaultUrl(kPath), &error)) << error.toStdString();
    EXPECT_TRUE(targetContent() == content) << "the file holds " << targetContent().size() << " bytes";
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("RMSSO-tables.xml")});
    ASSERT_EQ(store.requests().size(), 1);
    EXPECT_EQ(store.requests().first().header("User-Agent"), "Qmx Sync 2.5.0 Build 7");
}

TEST_F(QuillmartDownloadTest, ReportsEveryStepOfTheProgressUpToTheWholeLength)
{
    store.serveFactoryDefault(kPath, content);
    QuillmartDownload transfer(settings);
    QList<std::pair<qint64, qint64>> progress;
    std::optional<QuillmartDownloadResult> done;
    QObject::connect(&transfer, &QuillmartDownload::dataReceived,
                     [&](qint64 received, qint64 total) { progress.append({received, total}); });
    QObject::connect(&transfer, &QuillmartDownload::requestDone, [&](const QuillmartDownloadResult& r) {
        // The file is in place by the time the end is reported.
        EXPECT_TRUE(targetContent() == content);
        done = r;
    });
    QSignalSpy finished(&transfer, &QuillmartDownload::requestDone);
    QString error;
    ASSERT_TRUE(transfer.start(store.factoryDefaultUrl(kPath), target, {}, &error)) << error.toStdString();
    // The bound only catches a hang.
    ASSERT_TRUE(finished.wait(120000));

    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->success) << done->error.toStdString();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(content.size()), qint64(content.size())));
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].first, progress[i].first);
}

struct FailureCase {
    const char* name;
    std::function<QString(ReferenceWebStore&, QuillmartDownloadSettings&)> arrange;  // gives the address
    QString reason;  // part of the message
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// An address where nothing listens: a port the system handed out and that was closed again.
QString refusedUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("https://127.0.0.1:%1/store/files/xml/sync_factory_defaults/RMSSO/tables.xml").arg(port);
}

class QuillmartDownloadFailure : public QuillmartDownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(QuillmartDownloadFailure, SaysWhyAndKeepsTheOldFile)
{
    store.serveFactoryDefault(kPath, content);
    const QString url = GetParam().arrange(store, settings);
    QString error;
    EXPECT_FALSE(download(url, &error));

    EXPECT_TRUE(error.startsWith(QStringLiteral("The download of ") + url)) << error.toStdString();
    EXPECT_TRUE(error.contains(GetParam().reason)) << error.toStdString();
    EXPECT_EQ(targetContent(), kOld);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("RMSSO-tables.xml")});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuillmartDownloadFailure,
    ::testing::Values(
        FailureCase{"NotFound",
                    [](ReferenceWebStore& s, QuillmartDownloadSettings&) {
                        return s.factoryDefaultUrl(QStringLiteral("RMSSO/none.xml"));
                    },
                    QStringLiteral("status 404")},
        FailureCase{"ServerError",
                    [](ReferenceWebStore& s, QuillmartDownloadSettings&) {
                        s.scriptFactoryDefaultReply(FileReply::ServerError);
                        return s.factoryDefaultUrl(kPath);
                    },
                    QStringLiteral("status 500")},
        FailureCase{"CutOff",
                    [](ReferenceWebStore& s, QuillmartDownloadSettings&) {
                        s.scriptFactoryDefaultReply(FileReply::CutOff);
                        return s.factoryDefaultUrl(kPath);
                    },
                    QStringLiteral("closed")},
        FailureCase{"Stalled",
                    [](ReferenceWebStore& s, QuillmartDownloadSettings& settings) {
                        s.scriptFactoryDefaultReply(FileReply::Stall);
                        settings.timeout = std::chrono::seconds(1);
                        return s.factoryDefaultUrl(kPath);
                    },
                    QStringLiteral("the server sent nothing for 1 seconds")},
        FailureCase{"UntrustedCertificate",
                    [](ReferenceWebStore& s, QuillmartDownloadSettings&) {
                        s.presentUntrustedCertificate(true);
                        return s.factoryDefaultUrl(kPath);
                    },
                    QStringLiteral("SSL")},
        FailureCase{"ConnectionRefused", [](ReferenceWebStore&, QuillmartDownloadSettings&) { return refusedUrl(); },
                    QStringLiteral("refused")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuillmartDownloadTest, ContentThatFailsTheCheckIsNotTaken)
{
    store.serveFactoryDefault(kPath, content);
    QString error;
    EXPECT_FALSE(download(store.factoryDefaultUrl(kPath), &error, [](const QByteArray&, QString* reason) {
        *reason = QStringLiteral("not the expected document");
        return false;
    }));
    EXPECT_TRUE(error.endsWith(QStringLiteral("not the expected document"))) << error.toStdString();
    EXPECT_EQ(targetContent(), kOld);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("RMSSO-tables.xml")});
}

TEST_F(QuillmartDownloadTest, AnAddressThatCannotBeRequestedIsRefusedWithoutARequest)
{
    for (const QString& url : {QString(), QStringLiteral("files/xml/tables.xml"), QStringLiteral("ftp://127.0.0.1/x"),
                               QStringLiteral("https:///no-host")}) {
        QString error;
        EXPECT_FALSE(download(url, &error)) << url.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("cannot start"))) << error.toStdString();
    }
    EXPECT_TRUE(store.requests().isEmpty());
    EXPECT_EQ(targetContent(), kOld);
}

}  // namespace
}  // namespace qmx
