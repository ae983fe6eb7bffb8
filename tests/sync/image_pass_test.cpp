// The image pass end to end: picture files of a POS table reach the reference web store as one
// resized copy per image profile, in blocks followed by the records' statements; changes,
// removals, bad pictures and a store that does not confirm leave the cache so that the next run
// sends exactly what is missing.
#include "jpeg_fixtures.h"
#include "pos_world.h"
#include "test_pictures.h"
#include "webstore_client_world.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "images/image_directory.h"
#include "images/image_path_cache.h"
#include "images/image_profile.h"
#include "images/image_resizer.h"
#include "images/picture_stamps.h"
#include "images/pos_picture_dir.h"
#include "platform/qt_printers.h"
#include "support/mariadb_server.h"
#include "sync/image_pass.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sync.h"
#include "webstore/reference_web_store.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace qmx {
namespace {

using test::CartwireOperation;

// Qt keeps connections in a registry by name, so SetUp and TearDown must use the same one.
const QString kStoreConnection = QStringLiteral("image_pass_store");
// A fixed date for files as first written. A test marks a picture as changed by writing it with a
// later date, without waiting for the clock to move on.
const QDateTime kFirstWritten(QDate(2024, 1, 10), QTime(9, 30, 0));

// Reads the size from the header without decoding the picture. Since the format is forced,
// anything but a JPEG gives an invalid size, so the size checks also prove the format.
QSize jpegSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

// Encodes a plain picture in the given format. The format comes from the argument alone; the file
// name chosen later has no part in it.
QByteArray pictureBytes(int width, int height, QColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // A diagonal, so that shrinking and watermarking change real pixels.
    for (int i = 0; i < std::min(width, height); ++i)
        image.setPixel(i, i, qRgb(255, 255, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QString pictureName(int number)
{
    // Two digits with a leading zero, as 3 gives p03.jpg, so that sorting by name equals sorting
    // by number up to 99. The expected rows rely on it.
    return QStringLiteral("p%1.jpg").arg(number, 2, 10, QLatin1Char('0'));
}

// Holds what outlives a single run: the store and its database, the POS database with its cache,
// and the picture folder. runOnce builds the run itself anew each time, so calling it repeatedly
// plays successive runs against the same state.
class ImagePassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        ASSERT_TRUE(pictures.isValid());
        QString error;
        // Set before the start, with a folder of its own in the address, to match the store path
        // given to the client below.
        client.typedStoreAddress = QStringLiteral("shop.example/web/");
        ASSERT_TRUE(client.start(&error, std::chrono::seconds(5))) << error.toStdString();
        storeDb = test::MariaDbServer::shared().open(store.databaseName(), kStoreConnection);
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
        QSqlQuery create(storeDb);
        // The name is the primary key, so a record inserted twice makes the statement fail. The
        // test of the lost answer depends on that.
        ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE productimage (productimage_name VARCHAR(100) PRIMARY "
                                               "KEY, productimage_states VARCHAR(100))")))
            << create.lastError().text().toStdString();
        pos.exec(QStringLiteral("CREATE TABLE Picture (Name varchar(100))"));
        // With two profiles this gives uploads of ten files, which are five records with two
        // copies each. The call counts and confirmed totals in the tests follow from it.
        pos.world->setting.BlockSizeBinary = 20;
        pos.world->setting.BlockSizeASCII = 600;
        folder = pictures.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        // Qt requires that no QSqlDatabase object still refers to a connection when it is removed,
        // so the member is emptied first. TearDown also runs after a SetUp that stopped early.
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(kStoreConnection);
    }

    // The ProductImages table with the profiles (PROFILE elements) in a folder of its own.
    void loadTable(const QString& profiles)
    {
        // The placeholders are filled in at this moment, so a test that changes folder has to do
        // so before it loads the table. No test creates the folder behind %OTHER%, so a profile
        // using it finds no picture.
        pos.world->loadTables(
            QStringLiteral("<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\" TARGET=\"product_images\"><DEFINITION>"
                           "<PRIMARYTABLE>Picture</PRIMARYTABLE><PRIMARYKEY>productimage_name</PRIMARYKEY>"
                           "<REMOTETABLE>productimage</REMOTETABLE>")
            + QString(profiles)
                  .replace(QStringLiteral("%FOLDER%"), folder)
                  .replace(QStringLiteral("%OTHER%"), pictures.path() + QStringLiteral("/other/"))
            + QStringLiteral("</DEFINITION><MAPPINGS><MAPPING TARGET=\"productimage_name\">Picture.Name</MAPPING>"
                             "</MAPPINGS></TABLE>"));
    }
    // Two profiles of the one folder: the main picture, and a watermarked thumbnail.
    void loadTwoProfiles()
    {
        // Document order is upload order: each picture's main copy goes before its thumbnail.
        loadTable(QStringLiteral(
            "<PROFILE NAME=\"Main\" PREFIX=\"\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\" COMPRESSION=\"88\">"
            "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
            "<PROFILE NAME=\"Thumbnail\" PREFIX=\"thumb\" MAXWIDTH=\"100\" MAXHEIGHT=\"100\" COMPRESSION=\"95\">"
            "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY><WATERMARK ENABLED=\"TRUE\">© Shop</WATERMARK>"
            "</PROFILE>"));
    }
    void addRecord(const QString& name)
    {
        // The name is bound as a parameter, so quotes in it need no care.
        db::Parameters row;
        row.set(QStringLiteral("Name"), name);
        pos.session.execute(QStringLiteral("INSERT INTO Picture (Name) VALUES (:Name)"), row);
    }
    void writePicture(const QString& name, const QByteArray& bytes, const QDateTime& written = kFirstWritten)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // The file is closed and opened again before it is dated, because a write still buffered
        // would set the date once more. ReadWrite keeps the content, whereas WriteOnly would empty
        // the file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Pictures 1 to count: the odd ones wide, the even ones tall.
    void addPictures(int count)
    {
        // The even pictures are PNG data under a .jpg name, so the pass has to go by content and
        // not by the ending. The colours grow with 10 * n, which leaves the valid range of 255
        // above picture 25.
        for (int n = 1; n <= count; ++n) {
            addRecord(pictureName(n));
            writePicture(pictureName(n), n % 2 ? pictureBytes(1000, 500, QColor(20, 40, 10 * n), "jpeg")
                                               : pictureBytes(500, 1000, QColor(10 * n, 90, 30), "png"));
        }
    }

    // One run of the table; returns the run's error count.
    qint64 runOnce()
    {
        // Run and engine are new for each call. What makes a second call behave as the next run is
        // the cache, the store and the folder kept in the fixture.
        SyncRunEngine engine;
        // The SQL builder and the table sync are made inside the callback, so they see block sizes
        // and table definitions as the test has set them by then.
        engine.DoSyncroniseTable = [&](SyncRun& run, const QString& table) {
            test::CacheWorld& world = *pos.world;
            const SyncSqlFragments fragments(world.dao);
            SyncSqlBuilder sql(world.dao, fragments, world.setting, world.cache, {}, world.userLog.sink(),
                               world.debugLog.debugger());
            TableSync sync(run, run.remote(), pos.tableSyncContext(sql, [] { return false; }, &services));
            return sync.DoSyncroniseTable(table);
        };
        SyncRun run(client.view, std::move(engine), client.connection(runWorld), runWorld.log(), [] {});
        run.BeginSync(TSyncCommands::syncTables, {QStringLiteral("productimages")}, 0);
        // Steps the run until it reports its end. The limit turns a run that never ends into a
        // failure instead of a hanging test.
        for (int ticks = 0; run.tick(); ++ticks) {
            if (ticks > 100) {
                ADD_FAILURE() << "the run does not end";
                break;
            }
        }
        return run.intErrors();
    }

    QList<test::StoredFile> uploadsSince(qsizetype& seen) const
    {
        // Returns what arrived after position seen and moves seen to the end, so each call yields
        // only the files of the runs in between. Start with 0 to get everything, or with the
        // current size to skip what is there.
        const QList<test::StoredFile> all = store.uploads();
        const QList<test::StoredFile> fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }
    static QStringList names(const QList<test::StoredFile>& files)
    {
        QStringList out;
        for (const test::StoredFile& file : files)
            out.append(file.name);
        return out;
    }
    QStringList storeRows()
    {
        // Rows read name=states, the same form as cacheRows, so that store and cache can be
        // compared directly.
        QStringList rows;
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT productimage_name, productimage_states FROM productimage "
                                              "ORDER BY productimage_name")));
        while (query.next())
            rows.append(query.value(0).toString() + QLatin1Char('=') + query.value(1).toString());
        return rows;
    }
    QStringList cacheRows()
    {
        // Shows what the program believes the store to hold. Comparing it with storeRows catches a
        // record that was marked without being confirmed, or confirmed without being marked.
        const SqlRows rows = pos.session.open(
            QStringLiteral("SELECT CheckSumID, PictureStates FROM %1 ORDER BY CheckSumID")
                .arg(pos.world->cacheName(QStringLiteral("ProductImages"))),
            {});
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, QStringLiteral("CheckSumID")).asString() + QLatin1Char('=')
                       + rows.field(i, QStringLiteral("PictureStates")).asString());
        return out;
    }
    std::string allLines() const
    {
        // Attached to assertions as the explanation of a failure: the run's lines with their
        // colour in hexadecimal, then the red lines of the POS world's own log.
        QStringList out;
        for (const auto& [message, c] : runWorld.lines)
            out.append(QString::number(c, 16) + QLatin1Char(' ') + message);
        for (const QString& line : pos.world->userLog.messages(LogColor::Red))
            out.append(QStringLiteral("world: ") + line);
        return out.join(QLatin1Char('\n')).toStdString();
    }
    QStringList linesOf(quint32 colour) const
    {
        QStringList out;
        for (const auto& [message, c] : runWorld.lines) {
            if (c == colour)
                out.append(message);
        }
        return out;
    }
    QString statistics(const char* attribute) const
    {
        // The pass writes its result into the table's element of the tables document, so this
        // reads the figures of the latest run.
        return getTableStatistics(pos.world->table(QStringLiteral("ProductImages"))).attribute(QLatin1String(attribute));
    }

    QTemporaryDir pictures;
    QString folder;
    // A store whose address has a folder of its own before "/store/".
    test::WebStoreClientWorld client{{true, QStringLiteral("shop.example/web/store/")}};
    // Only a shorter name for the store that client owns; client must stay declared above it.
    test::ReferenceWebStore& store = client.store;
    test::SyncRunWorld runWorld;
    QSqlDatabase storeDb;
    test::PosWorld pos;
    QStringList resizerLog;
    ImageResizer resizer{[this](const QString& message, quint32) { resizerLog.append(message); }, {}};
    PosPictureDirLookup lookup{PictureSystemFolders{}, {}};
    ImagePathCache pathCache{{}};
    // Keeps to the order of declaration: the lookup and the path cache it is built from stand
    // above it.
    ImageDirectoryResolver directories{lookup, pathCache};
    FileDateStamps stamps;
    // This and the allowed options are read through the callbacks below at the time of use, so a
    // test may change them up to the run.
    int maxProfiles = 2;
    QStringList allowedOptions;
    // Records each call that sets the image configuration marker, with its thumbnail count,
    // instead of changing a profile.
    QList<std::pair<QString, int>> markerResets;
    ImagePassServices services{
        .resizer = resizer,
        .directories = directories,
        .stamps = stamps,
        .maxImageProfileCount = [this] { return maxProfiles; },
        .accountOptionAsBool = [this](const QString& option) { return allowedOptions.contains(option); },
        .setActiveImagesChecksum = [this](const QString& marker,
                                          int thumbnails) { markerResets.append({marker, thumbnails}); }};
};

TEST_F(ImagePassTest, ChangedPicturesAreSentAgainInEveryProfileAndRemovedRecordsLeaveTheStore)
{
    // Twenty records and two profiles make 40 files, sent in four calls of ten.
    loadTwoProfiles();
    addPictures(20);
    qsizetype seen = 0;

    ASSERT_EQ(runOnce(), 0) << allLines();

    // 40 images in blocks of ten (20 binary slots over two profiles), each picture's copies
    // side by side, the main picture under its name and the thumbnail below its prefix.
    const QList<test::StoredFile> first = uploadsSince(seen);
    ASSERT_EQ(first.size(), 40);
    EXPECT_EQ(store.callCount(CartwireOperation::UploadImage), 4);
    QStringList expectedNames;
    for (int n = 1; n <= 20; ++n)
        expectedNames << pictureName(n) << QStringLiteral("thumb/") + pictureName(n);
    EXPECT_EQ(names(first), expectedNames);
    for (int i = 0; i < first.size(); ++i) {
        // Files 0 to 9 belong to call 1 and files 10 to 19 to call 2, so a picture's two copies
        // never fall into different calls.
        EXPECT_EQ(first[i].call, i / 10 + 1) << first[i].name.toStdString();
        EXPECT_EQ(first[i].folder, QStringLiteral("product_images"));
    }
    // Boxes 450 x 370 and 100 x 100: wide 1000 x 500 pictures and tall 500 x 1000 ones.
    EXPECT_EQ(jpegSize(first[0].bytes), QSize(450, 225));
    // The narrower ratio decides. For the main copy of a 1000 x 500 picture, 450/1000 = 0.45 is
    // below 370/500 = 0.74, which gives 450 x 225; for the thumbnail 0.1 gives 100 x 50.
    EXPECT_EQ(jpegSize(first[1].bytes), QSize(100, 50));
    // Here the height decides: 370/1000 = 0.37 is below 450/500 = 0.9, so the width becomes 500 *
    // 0.37 = 185.
    EXPECT_EQ(jpegSize(first[2].bytes), QSize(185, 370));
    EXPECT_EQ(jpegSize(first[3].bytes), QSize(50, 100));
    // Each copy is what the resizer makes of the file with its profile's quality and watermark.
    const QDomElement table = pos.world->table(QStringLiteral("ProductImages"));
    for (int i = 0; i < 2; ++i) {
        QFile file(folder + pictureName(1));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // ResizeImage works in place: the file's bytes go in and the finished copy comes out of
        // the same variable. Profile i in the document belongs to upload i, as both copies of
        // picture 1 come first.
        QByteArray expected = file.readAll();
        const ImageProfile profile = ImageProfile::read(imageProfileElements(table).value(i));
        ASSERT_TRUE(resizer.ResizeImage(expected, file.fileName(), profile.copySettings()));
        EXPECT_EQ(first[i].bytes, expected) << first[i].name.toStdString();
    }
    // The thumbnail is not listed in the picture states.
    QStringList expectedRows;
    // One digit per record, for the main picture. The thumbnail leaves no trace in the text
    // although it was sent.
    for (int n = 1; n <= 20; ++n)
        expectedRows << pictureName(n) + QStringLiteral("=1");
    EXPECT_EQ(storeRows(), expectedRows);
    EXPECT_EQ(cacheRows(), expectedRows);
    EXPECT_EQ(statistics("RECORDADDED"), QStringLiteral("20"));

    // Nothing changed: nothing goes.
    ASSERT_EQ(runOnce(), 0) << allLines();
    // The second run finds date and cache in agreement, so the number of upload calls stays at
    // four.
    EXPECT_TRUE(uploadsSince(seen).isEmpty());
    EXPECT_EQ(store.callCount(CartwireOperation::UploadImage), 4);

    // One picture rewritten: both of its copies go again, and nothing else.
    writePicture(pictureName(3), pictureBytes(800, 800, Qt::red, "jpeg"), kFirstWritten.addDays(1));
    ASSERT_EQ(runOnce(), 0) << allLines();
    const QList<test::StoredFile> changed = uploadsSince(seen);
    EXPECT_EQ(names(changed), (QStringList{pictureName(3), QStringLiteral("thumb/") + pictureName(3)}));
    // For a square of 800 the height limit is the tighter one: 370/800 = 0.4625, and both sides
    // become 370.
    EXPECT_EQ(jpegSize(changed.value(0).bytes), QSize(370, 370));
    // Counts records and not files: two copies went, but one record changed.
    EXPECT_EQ(statistics("RECORDUPDATED"), QStringLiteral("1"));
    EXPECT_EQ(storeRows(), expectedRows);

    // A record gone from the POS table: its row leaves the store and the cache.
    pos.exec(QStringLiteral("DELETE FROM Picture WHERE Name = '%1'").arg(pictureName(5)));
    // Only the POS row was deleted; the picture file is still in the folder. The record alone
    // decides whether the store keeps its row.
    ASSERT_EQ(runOnce(), 0) << allLines();
    expectedRows.removeAll(pictureName(5) + QStringLiteral("=1"));
    EXPECT_EQ(storeRows(), expectedRows);
    EXPECT_EQ(cacheRows(), expectedRows);
    // Taking a record out of the store needs statements only, no picture.
    EXPECT_TRUE(uploadsSince(seen).isEmpty());
}

TEST_F(ImagePassTest, UploadImageTravelsAsTheServiceDescribesIt)
{
    loadTwoProfiles();
    addPictures(2);
    ASSERT_EQ(runOnce(), 0) << allLines();

    const QList<test::StoredFile> stored = store.uploads();
    ASSERT_EQ(stored.size(), 4);
    const QList<test::RecordedRequest> requests = store.requests();
    // Takes the first recorded request for the operation. The login and other calls are recorded
    // as well, so its position in the list is not fixed.
    const auto upload = std::find_if(requests.begin(), requests.end(), [](const test::RecordedRequest& request) {
        return request.operation == QLatin1String("UploadImage");
    });
    ASSERT_NE(upload, requests.end());
    EXPECT_EQ(upload->header("SOAPAction"), QByteArray("\"urn:CartwireAction\""));

    QDomDocument envelope;
    // The second argument switches namespace processing on. Without it localName and namespaceURI
    // would be empty, and the checks below could not work.
    ASSERT_TRUE(envelope.setContent(upload->body, true));
    const QString soapEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    // The first child has to be the Body, so the envelope carries no Header before it.
    const QDomElement body = envelope.documentElement().firstChildElement();
    ASSERT_EQ(body.localName(), QStringLiteral("Body"));
    ASSERT_EQ(body.namespaceURI(), soapEnv);
    const QDomElement operation = body.firstChildElement();
    EXPECT_EQ(operation.localName(), QStringLiteral("UploadImage"));
    EXPECT_EQ(operation.namespaceURI(), QStringLiteral("CartwireServiceLibrary"));
    QStringList parts;
    QMap<QString, QString> hrefs;
    // Collects the parts in the order they were sent, which is checked as well. A part that refers
    // to a value elsewhere has an href such as #id; mid(1) drops the hash so that it matches the
    // id attribute.
    for (QDomElement part = operation.firstChildElement(); !part.isNull(); part = part.nextSiblingElement()) {
        parts.append(part.localName());
        EXPECT_EQ(part.namespaceURI(), QStringLiteral("urn:Cartwire")) << part.localName().toStdString();
        if (part.hasAttribute(QStringLiteral("href")))
            hrefs.insert(part.localName(), part.attribute(QStringLiteral("href")).mid(1));
    }
    EXPECT_EQ(parts, (QStringList{"SavePath", "Filenames", "DataArray"}));
    EXPECT_EQ(operation.firstChildElement().text(), QStringLiteral("product_images"));

    // The two arrays are multi-reference values beside the operation element.
    QMap<QString, QDomElement> byId;
    // Referenced values stand after the operation inside the Body, so walking its later siblings
    // finds them. They are looked up by id because their own element names differ from the part
    // names.
    for (QDomElement value = operation.nextSiblingElement(); !value.isNull(); value = value.nextSiblingElement())
        byId.insert(value.attribute(QStringLiteral("id")), value);
    const QDomElement fileNames = byId.value(hrefs.value(QStringLiteral("Filenames")));
    const QDomElement data = byId.value(hrefs.value(QStringLiteral("DataArray")));
    ASSERT_FALSE(fileNames.isNull());
    ASSERT_FALSE(data.isNull());
    EXPECT_EQ(fileNames.localName(), QStringLiteral("ItemAryElement"));
    EXPECT_EQ(fileNames.namespaceURI(), QStringLiteral("urn:Cartwire"));
    EXPECT_EQ(data.localName(), QStringLiteral("ImageData"));
    EXPECT_EQ(data.namespaceURI(), QStringLiteral("urn:Cartwire"));
    const QString encoding = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
    // The declared length must equal the number of items: two pictures in two profiles are 4.
    EXPECT_EQ(data.attributeNS(encoding, QStringLiteral("arrayType")), QStringLiteral("xsd:base64Binary[4]"));
    QStringList sentNames;
    for (QDomElement item = fileNames.firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
        sentNames.append(item.text());
    // Names and data are matched by position, so this order is also the order expected of the
    // pictures below.
    EXPECT_EQ(sentNames, (QStringList{"p01.jpg", "thumb/p01.jpg", "p02.jpg", "thumb/p02.jpg"}));
    int index = 0;
    for (QDomElement item = data.firstChildElement(); !item.isNull(); item = item.nextSiblingElement(), ++index) {
        const QByteArray bytes = QByteArray::fromBase64(item.text().toLatin1());
        // Compares with what the store kept from the same call, so a copy damaged in the encoding
        // would show in its length.
        EXPECT_EQ(bytes.size(), stored.value(index).bytes.size()) << index;
        // A JPEG begins with the bytes FF D8, so the PNG source of picture 2 has been converted as
        // well.
        EXPECT_TRUE(bytes.startsWith("\xff\xd8")) << index;
    }
    // Without this count an empty array would pass the loop unnoticed.
    EXPECT_EQ(index, 4);
}

TEST_F(ImagePassTest, BadPicturesAreLoggedAndTheOthersStillGo)
{
    loadTable(QStringLiteral("<PROFILE NAME=\"Main\" PREFIX=\"\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\">"
                             "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"));
    const QByteArray good = pictureBytes(600, 300, Qt::blue, "jpeg");
    // A file that exists but cannot be used, with the log line expected for it. Lines are compared
    // whole, so the double space in them matters.
    struct Bad {
        const char* name;
        QByteArray bytes;
        const char* line;
    };
    // Three different ways to fail: content of another kind, no content at all, and a JPEG cut off
    // after 120 bytes. The empty file is reported on loading, the other two on processing.
    const QList<Bad> bad{
        {"text.jpg", "this is not a picture", "Error processing  image text.jpg"},
        {"empty.jpg", QByteArray(), "Error loading  image empty.jpg: the file is empty"},
        {"cut.jpg", good.left(120), "Error processing  image cut.jpg"},
    };
    for (const Bad& picture : bad) {
        addRecord(QString::fromLatin1(picture.name));
        writePicture(QString::fromLatin1(picture.name), picture.bytes);
    }
    // Larger than any picture: a sparse file, so the test writes nothing of it.
    addRecord(QStringLiteral("huge.jpg"));
    {
        // The block closes the file before the run reads it.
        QFile huge(folder + QStringLiteral("huge.jpg"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // 65 * 1024 * 1024 = 68157440, the number of bytes that the log line further down must
        // name.
        ASSERT_TRUE(huge.resize(qint64(65) * 1024 * 1024));
    }
    // A folder where the picture should be, and a picture never saved.
    addRecord(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder.jpg")));
    addRecord(QStringLiteral("missing.jpg"));
    // Added last, so the pass has to get past the bad ones to reach it.
    addRecord(QStringLiteral("good.jpg"));
    writePicture(QStringLiteral("good.jpg"), good);

    // Bad pictures are logged but are not errors of the run, so the count stays 0.
    ASSERT_EQ(runOnce(), 0) << allLines();

    EXPECT_EQ(names(store.uploads()), QStringList{QStringLiteral("good.jpg")});
    EXPECT_EQ(storeRows(), QStringList{QStringLiteral("good.jpg=1")});
    // The bad pictures are missing from the cache as well as from the store, so a later run takes
    // them up again.
    EXPECT_EQ(cacheRows(), QStringList{QStringLiteral("good.jpg=1")});
    const QStringList red = linesOf(LogColor::Red);
    for (const Bad& picture : bad)
        EXPECT_TRUE(red.contains(QString::fromLatin1(picture.line))) << picture.line << "\n" << red.join('\n').toStdString();
    EXPECT_TRUE(red.contains(QStringLiteral("Error loading  image folder.jpg: it is not a file")))
        << red.join('\n').toStdString();
    // Only the beginning is compared, up to the size; the rest of the line is left open.
    EXPECT_TRUE(std::any_of(red.begin(), red.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("Error loading  image huge.jpg: the file holds 68157440 bytes"));
    })) << red.join('\n').toStdString();
    // A picture that is not there is reported in black, unlike the damaged ones, since it may
    // simply not have been saved yet.
    EXPECT_TRUE(linesOf(LogColor::Black).contains(QStringLiteral("Unable to find %1missing.jpg (-1) - skipping").arg(folder)));
    EXPECT_TRUE(resizerLog.contains(QStringLiteral(
        "Image Processing Exception during  - exception: ERROR: text.jpg : Unsupported Image format! (the pictures "
        "read are JPEG, PNG, GIF and BMP)")));
}

// The states a record's picture can be in. The first four put a file in the folder; NotThere adds
// the record alone.
enum class Picture { Whole, CutShort, NoPicture, Empty, NotThere };

struct UnreadableCase {
    const char* name;
    QList<std::pair<const char*, Picture>> pictures;
    // The expected SUCCESSFUL attribute and, below it, the expected text of the table's
    // statistics.
    const char* successful;
    const char* text;
};

// Found by googletest through the namespace of the type, so a failing case shows its name instead
// of the bytes of the struct.
void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadablePictures : public ImagePassTest, public ::testing::WithParamInterface<UnreadableCase> {};

// A picture the program cannot read keeps its table from showing as synchronized, run after
// run, with how many were not sent and the first; a picture not there yet is no failure.
TEST_P(UnreadablePictures, KeepTheTableFromShowingSynchronizedAndNameTheFirst)
{
    const UnreadableCase& c = GetParam();
    loadTable(QStringLiteral("<PROFILE NAME=\"Main\" PREFIX=\"\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\">"
                             "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"));
    // Noise compresses badly, which makes the file long enough that half of it ends well inside
    // the picture data.
    const QByteArray whole = test::encoded(test::noisePicture(600, 300), "jpeg", 90);
    for (const auto& [name, picture] : c.pictures) {
        addRecord(QString::fromLatin1(name));
        switch (picture) {
        case Picture::Whole:
            writePicture(QString::fromLatin1(name), whole);
            break;
        case Picture::CutShort:
            writePicture(QString::fromLatin1(name), whole.left(whole.size() / 2));
            break;
        case Picture::NoPicture:
            writePicture(QString::fromLatin1(name), QByteArrayLiteral("this is not a picture"));
            break;
        case Picture::Empty:
            writePicture(QString::fromLatin1(name), QByteArray());
            break;
        case Picture::NotThere:
            break;
        }
    }
    // The second run has nothing new to send. It must still report the unreadable pictures, so the
    // result may not come from what the run happened to send.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(runOnce(), 0) << allLines();
        EXPECT_EQ(storeRows(), QStringList{QStringLiteral("good.jpg=1")});
        EXPECT_EQ(statistics("SUCCESSFUL"), QLatin1String(c.successful));
        EXPECT_EQ(getTableStatistics(pos.world->table(QStringLiteral("ProductImages"))).text(), QLatin1String(c.text));
        // Counts the one good picture in both runs, also in the second, where it is not sent
        // again.
        EXPECT_EQ(statistics("RECORDTOTAL"), QStringLiteral("1"));
    }
}

// The count takes in the cut picture and the text file but not the missing one, hence 2, and the
// first is named by record order. An empty file has a wording of its own, and a single picture is
// named without "the first".
INSTANTIATE_TEST_SUITE_P(
    Pictures, UnreadablePictures,
    ::testing::Values(
        UnreadableCase{"CutAndNoPicture",
                       {{"noeoi.jpg", Picture::CutShort},
                        {"text.jpg", Picture::NoPicture},
                        {"missing.jpg", Picture::NotThere},
                        {"good.jpg", Picture::Whole}},
                       "FALSE",
                       "2 pictures not sent: damaged or too large (the first: noeoi.jpg)"},
        UnreadableCase{"Empty", {{"empty.jpg", Picture::Empty}, {"good.jpg", Picture::Whole}}, "FALSE",
                       "1 picture not sent: empty (empty.jpg)"},
        UnreadableCase{"OnlyMissing", {{"missing.jpg", Picture::NotThere}, {"good.jpg", Picture::Whole}}, "TRUE",
                       ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures that are not whole, or not what a camera makes, are never sent: each is named with
// its reason, the good ones go once, and a refused picture goes once it has been made whole.
TEST_F(ImagePassTest, RefusedPicturesAreNotSentAndGoOnceTheyAreWhole)
{
    loadTable(QStringLiteral("<PROFILE NAME=\"Main\" PREFIX=\"\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\">"
                             "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"));
    // Noise again, so that the first 40 percent of the file end within the picture data.
    const QByteArray whole = test::encoded(test::noisePicture(1000, 750), "jpeg", 90);
    // 54 bytes are the two BMP headers, 14 + 40, without a single pixel. Width and height stand at
    // offsets 18 and 22 as little-endian 32-bit numbers and are overwritten with 65500 each.
    QByteArray bitmap = test::encoded(test::solidPicture(4, 4, Qt::red).convertToFormat(QImage::Format_RGB888), "bmp")
                            .left(54);
    qToLittleEndian<qint32>(65500, bitmap.data() + 18);
    qToLittleEndian<qint32>(65500, bitmap.data() + 22);
    // Small files that claim a huge size, and one cut short. At 65500 x 65500 a picture has about
    // 4.3 billion pixels, and the progressive one claims 150 million, so they have to be refused
    // by the header before memory is set aside for them.
    const QList<std::pair<QString, QByteArray>> refused{
        {QStringLiteral("huge.jpg"),
         test::withDeclaredSize(test::encoded(test::solidPicture(64, 48, Qt::red), "jpeg"), 65500, 65500)},
        {QStringLiteral("cut.jpg"), whole.left(whole.size() * 4 / 10)},
        {QStringLiteral("progressive.jpg"),
         test::withDeclaredSize(
             test::libjpegEncoded(test::noisePicture(64, 48), {.progressive = true, .fullChroma = true}), 15000, 10000)},
        {QStringLiteral("huge.bmp"), bitmap},
    };
    for (const auto& [name, bytes] : refused) {
        addRecord(name);
        writePicture(name, bytes);
    }
    addRecord(QStringLiteral("good.jpg"));
    writePicture(QStringLiteral("good.jpg"), pictureBytes(600, 300, Qt::blue, "jpeg"));
    // Taken with the phone held upright.
    addRecord(QStringLiteral("upright.jpg"));
    writePicture(QStringLiteral("upright.jpg"),
                 test::withExifOrientation(test::libjpegEncoded(test::solidPicture(600, 400, Qt::green), {}), 6));

    ASSERT_EQ(runOnce(), 0) << allLines();

    qsizetype seen = 0;
    const QList<test::StoredFile> first = uploadsSince(seen);
    // The refused pictures were added first, yet neither their names nor gaps for them appear
    // among the uploads.
    EXPECT_EQ(names(first), (QStringList{"good.jpg", "upright.jpg"}));
    // Orientation 6 means the picture is shown turned by a quarter, so 600 x 400 counts as 400 x
    // 600. The height limit gives 370/600, and 400 * 370/600 = 246.7 is rounded to 247.
    EXPECT_EQ(jpegSize(first.value(1).bytes), QSize(247, 370));
    EXPECT_EQ(storeRows(), (QStringList{"good.jpg=1", "upright.jpg=1"}));
    EXPECT_EQ(cacheRows(), storeRows());
    const QStringList red = linesOf(LogColor::Red);
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name.toStdString());
        // One message per picture and, by the size check after the loop, none for the good ones: a
        // refusal is not tried a second time within the run.
        EXPECT_EQ(resizerLog.filter(QStringLiteral("exception: ERROR: %1 : ").arg(name)).size(), 1)
            << resizerLog.join('\n').toStdString();
        EXPECT_EQ(red.count(QStringLiteral("Error processing  image ") + name), 1) << red.join('\n').toStdString();
    }
    EXPECT_EQ(resizerLog.size(), refused.size());

    // The picture cut short is copied again whole.
    writePicture(QStringLiteral("cut.jpg"), whole, kFirstWritten.addDays(1));
    ASSERT_EQ(runOnce(), 0) << allLines();
    // The good pictures are unchanged and stay out, and the other refused ones are still refused,
    // so the repaired picture is the only upload.
    EXPECT_EQ(names(uploadsSince(seen)), QStringList{QStringLiteral("cut.jpg")});
    EXPECT_EQ(storeRows(), (QStringList{"cut.jpg=1", "good.jpg=1", "upright.jpg=1"}));
    EXPECT_EQ(cacheRows(), storeRows());
}

TEST_F(ImagePassTest, AMissingImageFolderSendsNothingAndKeepsTheRecordsForLater)
{
    // Must come before the profiles are loaded, because their folder is written into the table
    // definition at that point. The folder is never created.
    folder = pictures.path() + QStringLiteral("/gone/");
    loadTwoProfiles();
    addRecord(pictureName(1));
    addRecord(pictureName(2));

    // A folder that cannot be reached, such as a drive not connected, is no error of the run.
    ASSERT_EQ(runOnce(), 0) << allLines();

    EXPECT_EQ(store.callCount(CartwireOperation::UploadImage), 0);
    // Nothing may be marked as sent. With the records absent from the cache, a run that finds the
    // folder again will send their pictures.
    EXPECT_TRUE(cacheRows().isEmpty());
    EXPECT_TRUE(linesOf(LogColor::Black).contains(QStringLiteral("Unable to find %1p01.jpg (-1) - skipping").arg(folder)));
}

struct ImageReplyCase {
    const char* name;
    // One text for each uploaded file, in the order of the upload: three pictures with two copies
    // make six.
    QStringList reply;  // of the first UploadImage call
    bool secondRefused;
};

void PrintTo(const ImageReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageReplies : public ImagePassTest, public ::testing::WithParamInterface<ImageReplyCase> {};

TEST_P(ImageReplies, SettleTheRecordsOfACallWithoutAFaultUnlessAFileGotAFailureCode)
{
    const ImageReplyCase& c = GetParam();
    loadTwoProfiles();
    addPictures(3);
    // Scripts the answer of the next upload only; the second run below gets the store's ordinary
    // reply.
    store.answerNext(CartwireOperation::UploadImage, c.reply);

    // A refused picture is a refused record: an error of the run and of the table.
    ASSERT_EQ(runOnce(), c.secondRefused ? 1 : 0) << allLines();
    EXPECT_EQ(statistics("SUCCESSFUL"), c.secondRefused ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
    EXPECT_EQ(getTableStatistics(pos.world->table(QStringLiteral("ProductImages"))).text(),
              c.secondRefused ? QStringLiteral("The web store refused 1 record (key p02.jpg)") : QString());
    const QStringList first = c.secondRefused ? QStringList{"p01.jpg=1", "p03.jpg=1"}
                                              : QStringList{"p01.jpg=1", "p02.jpg=1", "p03.jpg=1"};
    // The refused picture holds back its own record alone. Those before and after it in the same
    // call are settled.
    EXPECT_EQ(cacheRows(), first);
    EXPECT_EQ(storeRows(), first);
    // The refusal is logged once per record and names the picture.
    EXPECT_EQ(linesOf(LogColor::Blue).filter(QStringLiteral("The web store refused an image of p02.jpg")).size(),
              c.secondRefused ? 1 : 0)
        << allLines();

    // Starts at the current number of uploads, so only those of the second run are listed.
    qsizetype seen = store.uploads().size();
    ASSERT_EQ(runOnce(), 0) << allLines();
    // Only one copy got the failure code, but the record is what the cache knows, so both copies
    // go again.
    const QStringList resent = c.secondRefused ? QStringList{"p02.jpg", "thumb/p02.jpg"} : QStringList();
    EXPECT_EQ(names(uploadsSince(seen)), resent);
    EXPECT_EQ(cacheRows(), (QStringList{"p01.jpg=1", "p02.jpg=1", "p03.jpg=1"}));
}

// Files three and four of the reply are p02.jpg and thumb/p02.jpg, so a 0 or -1 there refuses the
// second record. An empty reply and texts that are not numbers are no failure codes, and the call
// without a fault then counts as a success.
INSTANTIATE_TEST_SUITE_P(
    Replies, ImageReplies,
    ::testing::Values(
        // The second picture's thumbnail, then its main picture, got a failure code.
        ImageReplyCase{"ZeroForAFile", {"1", "1", "1", "0", "1", "1"}, true},
        ImageReplyCase{"MinusOneForAFile", {"1", "1", "-1", "1", "1", "1"}, true},
        ImageReplyCase{"NoCodesAtAll", {}, false},
        ImageReplyCase{"TextsThatAreNoCodes", {"stored", "stored", "stored", "", "stored", "stored"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagePassTest, PicturesWhoseStatementsTheStoreMayHaveRunAreNeverInsertedTwice)
{
    loadTwoProfiles();
    addPictures(2);
    // Two pictures are settled first, so that the lost answer concerns only the two added next.
    ASSERT_EQ(runOnce(), 0) << allLines();
    for (int n = 3; n <= 4; ++n) {
        addRecord(pictureName(n));
        writePicture(pictureName(n), pictureBytes(800, 600, QColor(10 * n, 60, 90), "jpeg"));
    }
    // The store runs the block's statements and drops the connection before it answers.
    store.dropNext(CartwireOperation::QueryDatabase);
    // From the program's side the answer is missing, so the run must report an error although the
    // store did the work.
    EXPECT_GT(runOnce(), 0);

    // While the lost call could still be running, its pictures wait.
    ASSERT_EQ(runOnce(), 0) << allLines();
    // The two new records are held back and mentioned once; the settled ones are not counted.
    EXPECT_EQ(linesOf(LogColor::Blue).filter(QStringLiteral("2 records whose last send is in doubt")).size(), 1)
        << allLines();
    // Moves the world's clock an hour on, past the time in which the lost call could still be at
    // work. The next run then takes the waiting records up again.
    pos.world->now = pos.world->now.addSecs(3600);
    ASSERT_EQ(runOnce(), 0) << allLines();
    const QStringList all{"p01.jpg=1", "p02.jpg=1", "p03.jpg=1", "p04.jpg=1"};
    // The store already holds both rows, and their name is the primary key. Sending them again as
    // plain inserts would fail, so a run without errors shows that the rows were dealt with before
    // being written.
    EXPECT_EQ(storeRows(), all);
    EXPECT_EQ(cacheRows(), all);
    qsizetype seen = store.uploads().size();
    ASSERT_EQ(runOnce(), 0) << allLines();
    EXPECT_TRUE(uploadsSince(seen).isEmpty()) << "the next unchanged run sends nothing";
}

TEST_F(ImagePassTest, AFailedImageUploadEndsThePassAndMarksNothing)
{
    loadTwoProfiles();
    // Eight records need two blocks, five and three. A single upload call therefore shows that the
    // pass stopped at the first fault.
    addPictures(8);
    store.faultNext(CartwireOperation::UploadImage, QStringLiteral("disk full"));

    EXPECT_GT(runOnce(), 0);

    EXPECT_EQ(store.callCount(CartwireOperation::UploadImage), 1);
    // The pictures go before the statements of their block. After a failed upload no statement may
    // run, or the store would list pictures it does not have.
    EXPECT_EQ(store.callCount(CartwireOperation::QueryDatabase), 0);
    EXPECT_TRUE(cacheRows().isEmpty());
    EXPECT_TRUE(linesOf(LogColor::Red).contains(
        QStringLiteral("WARNING: SyncDataset(Images:ProductImages) Too many errors during this table - aborting")))
        << linesOf(LogColor::Red).join('\n').toStdString();
}

// A pass that ends before its last block still shows its table as failed, with what the store
// confirmed up to then.
struct EarlyEndCase {
    const char* name;
    // Prepares the store's next answers and so decides at which call the pass ends.
    std::function<void(test::ReferenceWebStore&)> script;
    // A part of the text expected in the statistics; confirmed is the number of records settled
    // before the end.
    const char* cause;
    const char* confirmed;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImagePassEarlyEnd : public ImagePassTest, public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(ImagePassEarlyEnd, ShowsTheTableFailedWithWhatTheStoreConfirmed)
{
    const EarlyEndCase& c = GetParam();
    loadTwoProfiles();
    // Blocks of five records: the third is never reached.
    addPictures(12);
    c.script(store);

    EXPECT_GT(runOnce(), 0);

    EXPECT_EQ(statistics("SUCCESSFUL"), QStringLiteral("FALSE")) << allLines();
    const QString detail = getTableStatistics(pos.world->table(QStringLiteral("ProductImages"))).text();
    EXPECT_TRUE(detail.contains(QLatin1String(c.cause))) << detail.toStdString();
    // Records of the block that failed must not be counted, whatever the store did with them: 0
    // after the first block fails, 5 after the second.
    EXPECT_EQ(statistics("RECORDADDED"), QLatin1String(c.confirmed));
    EXPECT_EQ(statistics("RECORDTOTAL"), QLatin1String(c.confirmed));
}

// To reach the second block, a script first queues an ordinary answer for the first one. An upload
// answer without codes is enough, as it counts as a success, and the fault queued after it hits
// the second call.
INSTANTIATE_TEST_SUITE_P(
    Ends, ImagePassEarlyEnd,
    ::testing::Values(EarlyEndCase{"FirstUploadFaults",
                                   [](test::ReferenceWebStore& s) {
                                       s.faultNext(CartwireOperation::UploadImage, QStringLiteral("disk full"));
                                   },
                                   "disk full", "0"},
                      EarlyEndCase{"SecondUploadFaults",
                                   [](test::ReferenceWebStore& s) {
                                       s.answerNext(CartwireOperation::UploadImage, {});
                                       s.faultNext(CartwireOperation::UploadImage, QStringLiteral("disk full"));
                                   },
                                   "disk full", "5"},
                      EarlyEndCase{"SecondAnswerDropped",
                                   [](test::ReferenceWebStore& s) {
                                       // The first load's purge, then a slot for each of five records' two
                                       // pictures.
                                       s.answerAfterWorkNext(CartwireOperation::QueryDatabase, QStringList(11, "1"));
                                       // The second block's work is done but its answer is lost,
                                       // so its five records stay unconfirmed.
                                       s.dropNext(CartwireOperation::QueryDatabase);
                                   },
                                   "", "5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagePassTest, AnImageBlockSizeBelowTheProfileCountIsRefused)
{
    // A picture's copies in all profiles travel in one block, so a block of 1 has no room for the
    // two copies of a single record.
    pos.world->setting.BlockSizeBinary = 1;
    loadTwoProfiles();
    addPictures(1);

    // The error count is left out on purpose of the checks; the refusal is judged by the table's
    // statistics and by the absence of uploads.
    runOnce();

    EXPECT_EQ(store.callCount(CartwireOperation::UploadImage), 0);
    EXPECT_EQ(statistics("SUCCESSFUL"), QStringLiteral("FALSE"));
    EXPECT_TRUE(getTableStatistics(pos.world->table(QStringLiteral("ProductImages"))).text().startsWith(
        QStringLiteral("The image block size of the settings is 1 for 2 image profiles")));
}

TEST_F(ImagePassTest, PicturesFromTheDatabaseAreMadeOfTheirSubQueryChunksInRowOrder)
{
    pos.exec(QStringLiteral("CREATE TABLE PictureChunk (ImageID integer, Seq integer, Data blob)"));
    pos.exec(QStringLiteral("ALTER TABLE Picture ADD ImageID integer"));
    // The mapping marked as the chunks sub-query supplies Picture.ImageID for the %d. For db.png
    // that makes WHERE ImageID=7, and the Data of the rows found is joined. RESIZE is off, so the
    // upload can be compared with the original byte for byte.
    pos.world->loadTables(QStringLiteral(
        "<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\" TARGET=\"product_images\"><DEFINITION>"
        "<PRIMARYTABLE>Picture</PRIMARYTABLE><PRIMARYKEY>productimage_name</PRIMARYKEY>"
        "<REMOTETABLE>productimage</REMOTETABLE>"
        "<SUBQUERY_CHUNKS>SELECT Data AS productimage_data FROM PictureChunk WHERE ImageID=%d ORDER BY Seq"
        "</SUBQUERY_CHUNKS>"
        "<PROFILE NAME=\"Original\" PREFIX=\"orig\" RESIZE=\"FALSE\"/></DEFINITION><MAPPINGS>"
        "<MAPPING TARGET=\"productimage_name\">Picture.Name</MAPPING>"
        "<MAPPING TARGET=\"productimage_data\" SUBQUERY=\"chunks\">Picture.ImageID</MAPPING></MAPPINGS></TABLE>"));
    const QByteArray picture = pictureBytes(300, 200, Qt::green, "png");
    // The division drops the remainder, which the last chunk takes up because it runs to the end:
    // 100 bytes would be split into 33, 33 and 34.
    const qsizetype third = picture.size() / 3;
    const QList<QByteArray> chunks{picture.left(third), picture.mid(third, third), picture.mid(2 * third)};
    // Stored out of order: the sub-query's ORDER BY puts them together.
    for (int seq : {2, 0, 1}) {
        db::Parameters row;
        row.set(QStringLiteral("Seq"), seq);
        row.set(QStringLiteral("Data"), chunks[seq]);
        pos.session.execute(QStringLiteral("INSERT INTO PictureChunk (ImageID, Seq, Data) VALUES (7, :Seq, :Data)"),
                            row);
    }
    pos.exec(QStringLiteral("INSERT INTO Picture (Name, ImageID) VALUES ('db.png', 7)"));
    // A record whose sub-query finds nothing, or an empty blob, is not sent.
    pos.exec(QStringLiteral("INSERT INTO Picture (Name, ImageID) VALUES ('none.png', 8)"));
    // A row exists here but its blob is empty, which must be treated like no row at all.
    pos.exec(QStringLiteral("INSERT INTO PictureChunk (ImageID, Seq, Data) VALUES (9, 0, X'')"));
    pos.exec(QStringLiteral("INSERT INTO Picture (Name, ImageID) VALUES ('empty.png', 9)"));

    ASSERT_EQ(runOnce(), 0) << allLines();

    const QList<test::StoredFile> uploads = store.uploads();
    ASSERT_EQ(names(uploads), QStringList{QStringLiteral("orig/db.png")});
    // Chunks joined in the order of insertion, 2, 0, 1, would have the same length but different
    // bytes, so the content has to be compared.
    EXPECT_EQ(uploads[0].bytes, picture);
    EXPECT_EQ(storeRows(), QStringList{QStringLiteral("db.png=1")});
    const QStringList black = linesOf(LogColor::Black);
    EXPECT_TRUE(black.contains(
        QStringLiteral("The database holds no picture for orig- image none.png (no row, or an empty one) - skipping")))
        << black.join('\n').toStdString();
    EXPECT_TRUE(black.contains(
        QStringLiteral("The database holds no picture for orig- image empty.png (no row, or an empty one) - skipping")))
        << black.join('\n').toStdString();
    // The profile has no DIRECTORY, and for pictures out of the database this must not be logged
    // as a fault of the profile.
    EXPECT_FALSE(std::any_of(black.begin(), black.end(), [](const QString& line) { return line.startsWith(u"Profile "); }))
        << black.join('\n').toStdString();
}

// The order of the picture states, on their own: each profile's prefix and whether its image
// was taken, in document order.
struct PictureStatesCase {
    const char* label;
    // Prefix and whether the image was taken; the order of the list matters. An empty prefix marks
    // the default profile.
    QList<std::pair<const char*, bool>> profiles;
    const char* text;
};

class PictureStatesOrder : public ::testing::TestWithParam<PictureStatesCase> {};

TEST_P(PictureStatesOrder, DefaultLastOthersInFrontInReverseOrder)
{
    // Used directly, without store or database, as the text depends only on the order of the calls
    // to add.
    PictureStates states;
    for (const auto& [prefix, taken] : GetParam().profiles) {
        ImageProfile profile;
        profile.prefix = QString::fromUtf8(prefix);
        states.add(profile, taken);
    }
    EXPECT_EQ(states.text(), QString::fromUtf8(GetParam().text));
}

// Each further view goes in front of those already there and the default stays last. For default,
// zoom, side with 1, 0, 1 that gives side, zoom, default, so 1,0,1; for zoom, default, side with
// 1, 0, 0 it gives 0,1,0. Prefixes beginning with thumb, and large, leave no digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureStatesOrder,
    ::testing::Values(PictureStatesCase{"None", {}, ""},
                      PictureStatesCase{"DefaultAlone", {{"", false}}, "0"},
                      PictureStatesCase{"DefaultFirstInTheDocument", {{"", true}, {"zoom", false}, {"side", true}},
                                        "1,0,1"},
                      PictureStatesCase{"DefaultInTheMiddle", {{"zoom", true}, {"", false}, {"side", false}}, "0,1,0"},
                      PictureStatesCase{"ThumbnailsAndEnlargedAreNotListed",
                                        {{"thumb", true}, {"", true}, {"large", true}, {"thumbsmall", false}}, "1"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ProfileCase {
    const char* name;
    const char* profiles;
    // The account's limit on profiles, with the options that lift it for a single profile below.
    int maxProfiles;
    QStringList allowedOptions;
    QStringList uploaded;
    // The states expected in the store and the cache. markerReset tells whether the pass must
    // withdraw the image configuration marker.
    const char* states;
    bool markerReset;
};

class ImagePassProfiles : public ImagePassTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ImagePassProfiles, EachPictureGoesInTheProfilesItMayUse)
{
    const ProfileCase& c = GetParam();
    // Set before the run, which reads both through the callbacks of the services.
    maxProfiles = c.maxProfiles;
    allowedOptions = c.allowedOptions;
    loadTable(QString::fromUtf8(c.profiles));
    addPictures(1);

    ASSERT_EQ(runOnce(), 0) << allLines();

    const QList<test::StoredFile> uploads = store.uploads();
    EXPECT_EQ(names(uploads), c.uploaded);
    // The record is stored even where a view is missing; the state digits say which pictures
    // exist.
    EXPECT_EQ(storeRows(), QStringList{QStringLiteral("p01.jpg=") + QString::fromLatin1(c.states)});
    EXPECT_EQ(cacheRows(), storeRows());
    for (const test::StoredFile& file : uploads) {
        // An unresized copy is the file itself; every other copy is a JPEG re-encoded.
        QFile original(folder + pictureName(1));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // The file is opened anew for each upload, so either branch reads it from the beginning.
        if (file.name.startsWith(QLatin1String("orig/")))
            EXPECT_EQ(file.bytes, original.readAll());
        else
            EXPECT_NE(file.bytes, original.readAll());
    }
    // Gives a null element in the cases without a zoom profile; its attributes are looked at only
    // where the marker is reset.
    const QDomElement zoom = GetImageProfileByDetail(pos.world->tables.TableXML(), QStringLiteral("PREFIX"),
                                                     QStringLiteral("zoom"));
    if (c.markerReset) {
        // The marker "0" with a count of 0 is what makes the image configuration check push again,
        // so the store learns that the profile is gone.
        EXPECT_EQ(markerResets, (QList<std::pair<QString, int>>{{QStringLiteral("0"), 0}}));
        EXPECT_EQ(zoom.attribute(QStringLiteral("ENABLED")), QStringLiteral("FALSE"));
    } else {
        EXPECT_TRUE(markerResets.isEmpty());
    }
}

// In the first case Alt finds no picture and stands before Main, giving 0,1 without a digit for
// the thumbnail. With a limit of 2 the third profile, Side, is left out unless the option
// ImageProfileEnabled followed by its prefix, here ImageProfileEnabledside, is allowed. A profile
// marked DEFAULT is switched off as well when it is refused, and a disabled one sends nothing and
// adds no digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePassProfiles,
    ::testing::Values(
        // The alternative view's picture is missing from its folder.
        ProfileCase{"StatesPutOtherViewsBeforeTheMainOneAndLeaveThumbnailsOut",
                    "<PROFILE NAME=\"Main\" PREFIX=\"\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Alt\" PREFIX=\"alt\"><DIRECTORY SOURCE=\"CUSTOM\">%OTHER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Thumb\" PREFIX=\"thumb\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY>"
                    "</PROFILE>",
                    3, {}, {"p01.jpg", "thumb/p01.jpg"}, "0,1", false},
        ProfileCase{"ProfilesBeyondTheAccountLimitAreSkippedWithoutTheirOption",
                    "<PROFILE NAME=\"Main\" PREFIX=\"\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Back\" PREFIX=\"back\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Side\" PREFIX=\"side\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>",
                    2, {}, {"p01.jpg", "back/p01.jpg"}, "1,1", false},
        ProfileCase{"AProfileBeyondTheAccountLimitGoesWithItsOption",
                    "<PROFILE NAME=\"Main\" PREFIX=\"\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Back\" PREFIX=\"back\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Side\" PREFIX=\"side\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>",
                    2, {"ImageProfileEnabledside"}, {"p01.jpg", "back/p01.jpg", "side/p01.jpg"}, "1,1,1", false},
        ProfileCase{"ARefusedDefaultProfileIsSwitchedOffAndTheStoreToldAgain",
                    "<PROFILE NAME=\"Main\" PREFIX=\"\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Back\" PREFIX=\"back\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>"
                    "<PROFILE NAME=\"Zoom\" PREFIX=\"zoom\" DEFAULT=\"TRUE\"><DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%"
                    "</DIRECTORY></PROFILE>",
                    2, {}, {"p01.jpg", "back/p01.jpg"}, "1,1", true},
        ProfileCase{"AnUnresizedProfileSendsTheFileAsItIs",
                    "<PROFILE NAME=\"Original\" PREFIX=\"orig\" RESIZE=\"FALSE\"><DIRECTORY SOURCE=\"CUSTOM\">"
                    "%FOLDER%</DIRECTORY></PROFILE><PROFILE NAME=\"Off\" PREFIX=\"off\" ENABLED=\"FALSE\">"
                    "<DIRECTORY SOURCE=\"CUSTOM\">%FOLDER%</DIRECTORY></PROFILE>",
                    2, {}, {"orig/p01.jpg"}, "1", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
