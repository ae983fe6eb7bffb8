#include "shell/diagnostic_package.h"

#include "common/xml_helpers.h"
#include "dao/connection_session.h"
#include "foundation/list_view_file.h"
#include "platform/db/connection.h"
#include "platform/registry.h"
#include "platform/xml_document.h"
#include "shell/diagnostic_masking.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <libgcab.h>

namespace qmx {
namespace {

using test::writeFile;

// Every secret planted in what the package is made from.
const QStringList kSecrets{QStringLiteral("db-column-secret"),     QStringLiteral("tables-conn-secret"),
                           QStringLiteral("profile-secret-b64"),   QStringLiteral("plain-profile-secret"),
                           QStringLiteral("config-secret"),        QStringLiteral("exception-conn-secret"),
                           QStringLiteral("session-conn-secret"),  QStringLiteral("element-secret"),
                           // Named so in free text or in a table property.
                           QStringLiteral("log-free-secret"),      QStringLiteral("exception-free-secret"),
                           QStringLiteral("property-secret"),      QStringLiteral("property-attribute-secret"),
                           QStringLiteral("cdata-secret"),
                           // Known to the program, wherever they stand.
                           QStringLiteral("known-profile-pass"),   QStringLiteral("known-pos-pass"),
                           QStringLiteral("known-key-value")};

void saveLogView(const QString& path, const QList<ListViewRow>& rows)
{
    QString error;
    if (!ListViewFile::save(path, rows, &error))
        throw std::runtime_error(error.toStdString());
}

// The UTF-16 bytes of a text, as Windows writes it.
QByteArray utf16(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

// A text holding those bytes one a character, as a row read from a file of bytes holds them.
QString utf16Characters(const QString& text)
{
    return QString::fromLatin1(utf16(text));
}

// A JPEG segment: marker, big-endian length (itself included), content.
QByteArray jpegSegment(char marker, const QByteArray& content)
{
    const int length = int(content.size()) + 2;
    return QByteArray("\xFF") + marker + char(length >> 8) + char(length & 0xFF) + content;
}

// A picture whose comment, EXIF and XMP segments carry the text, plain and in UTF-16.
QByteArray pictureWithTexts(const QString& text)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    image.setText(QStringLiteral("Description"), text);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "jpeg", 95));
    // An EXIF block with an empty first directory, the text behind it.
    const QByteArray exif = QByteArray("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + text.toUtf8() + utf16(text);
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta><rdf:Description>"
                           + text.toUtf8() + "</rdf:Description></x:xmpmeta>";
    const QByteArray jpeg = buffer.data();
    return jpeg.left(2) + jpegSegment('\xE1', exif) + jpegSegment('\xE1', xmp) + jpeg.mid(2);
}

// The entries of a cabinet by name, read back through libgcab.
QMap<QString, QByteArray> readCabinet(const QString& path)
{
    QMap<QString, QByteArray> entries;
    GError* error = nullptr;
    GCabCabinet* cabinet = gcab_cabinet_new();
    GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
    GFileInputStream* input = g_file_read(file, nullptr, &error);
    QTemporaryDir out;
    GFile* target = g_file_new_for_path(QFile::encodeName(out.path()).constData());
    const bool read = input && gcab_cabinet_load(cabinet, G_INPUT_STREAM(input), nullptr, &error)
                      && gcab_cabinet_extract_simple(cabinet, target, nullptr, nullptr, nullptr, &error);
    EXPECT_TRUE(read) << (error ? error->message : "no error text");
    if (read) {
        GPtrArray* folders = gcab_cabinet_get_folders(cabinet);
        for (guint i = 0; i < folders->len; ++i) {
            GSList* files = gcab_folder_get_files(GCAB_FOLDER(g_ptr_array_index(folders, i)));
            for (GSList* f = files; f; f = f->next) {
                const QString name = QString::fromUtf8(gcab_file_get_name(GCAB_FILE(f->data)));
                QFile extracted(QDir(out.path()).filePath(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))));
                EXPECT_TRUE(extracted.open(QIODevice::ReadOnly)) << name.toStdString();
                entries.insert(name, extracted.readAll());
            }
            g_slist_free(files);
        }
    }
    if (error)
        g_error_free(error);
    g_object_unref(target);
    if (input)
        g_object_unref(input);
    g_object_unref(file);
    g_object_unref(cabinet);
    return entries;
}

class DiagnosticPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"temp", "desktop", "logs", "program", "profile", "global"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QLatin1String(name)));
        folders = {dir("temp"), dir("desktop"), dir("logs"), dir("program"), dir("profile"), dir("global")};

        const QString database = root.filePath(QStringLiteral("shopdb.db"));
        connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + database);
        connection.open();
        for (const char* sql :
             {"CREATE TABLE item (ItemLookupCode varchar(20), Description varchar(50), Price real, Picture blob, "
              "Notes varchar(20))",
              "INSERT INTO item VALUES ('A1', 'Mug \"big\"', 4.5, x'0102', NULL), ('B2', 'Plate, flat', 2, NULL, '')",
              "CREATE TABLE cartwire (name varchar(20), password varchar(20))",
              "INSERT INTO cartwire VALUES ('main', 'db-column-secret'), ('known-pos-pass', '')",
              "CREATE TABLE quillbay_kextable (ItemID integer, Colour varchar(20))"})
            session.execute(QLatin1String(sql), {});

        sources.profileName = QStringLiteral("Default");
        // Only the name of the database is taken from it.
        sources.connectionString =
            QStringLiteral("Provider=SQLite;Data Source=%1;Password=session-conn-secret").arg(database);
        sources.saveLogView = [](const QString& path) {
            saveLogView(path, {{0, QStringLiteral("Info"), {QStringLiteral("Sync"), QStringLiteral("done")}},
                               {2, QStringLiteral("Error"), {QStringLiteral("Mail: smtp_password=log-free-secret")}},
                               {1, QStringLiteral("known-key-value"), {}}});
        };
        sources.secrets = {QStringLiteral("known-profile-pass"), QStringLiteral("known-pos-pass"),
                           QStringLiteral("known-key-value")};
        sources.selectAll = [](const QString& table) { return QStringLiteral("SELECT * FROM [%1]").arg(table); };
        sources.attributeColumns = [] {
            return QStringLiteral("SELECT name, type FROM pragma_table_info('quillbay_kextable')");
        };
        sources.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(9, 30, 5)); };

        writeFile(folders.profileSettings, QStringLiteral("Tables.XML"),
                  "<TABLES EDITIONCODE=\"RMSSO\"><PROPERTIES><PROPERTY NAME=\"smtp_password\">property-secret</PROPERTY>"
                  "<PROPERTY NAME=\"ExportPWD\" VALUE=\"property-attribute-secret\"/>"
                  "<PROPERTY NAME=\"Port\">25</PROPERTY></PROPERTIES>"
                  "<TABLE NAME=\"Item\" KEY=\"ItemID\"><CONNECTION>Provider=SQLOLEDB;"
                  "Data Source=pos;Password=tables-conn-secret</CONNECTION>"
                  "<COMMAND><![CDATA[EXEC link 'Password=cdata-secret;' WHERE a < 'known-profile-pass']]></COMMAND>"
                  "</TABLE></TABLES>");
        writeFile(folders.globalSettings, QStringLiteral("Profiles.XML"),
                  "<PROFILES><PROFILE NAME=\"Default\" USERNAME=\"shop\" PASSWORD=\"ENCRYPTED:profile-secret-b64\"/>"
                  "<PROFILE NAME=\"Other\" PASSWORD=\"plain-profile-secret\"><SMTPPASSWORD>element-secret"
                  "</SMTPPASSWORD><NOTE>kept known-key-value</NOTE></PROFILE></PROFILES>");
        writeFile(folders.globalSettings, QStringLiteral("config.xml"),
                  "<CONFIG><SETTINGS><MAILPASSWORD>config-secret</MAILPASSWORD></SETTINGS></CONFIG>");
        // The log view as saved at a fault.
        saveLogView(QDir(folders.logs).filePath(QStringLiteral("exception.log")),
                    {{2, QStringLiteral("Exception at connect: Provider=SQLOLEDB;Data Source=pos;User ID=sa;"
                                        "Password=exception-conn-secret;"),
                      {}},
                     {2, QStringLiteral("Login refused"), {QStringLiteral("Password=exception-free-secret; at 3")}},
                     {-1, QStringLiteral("Connected with known-pos-pass"), {}}});
        writeFile(folders.logs, QStringLiteral("exception.jpg"), pictureWithTexts(QStringLiteral("known-key-value")));

        RegistryKey(RegistryRoot::LocalMachine, DiagnosticPackage::hooksKeyPath()).writeString(QStringLiteral("Count"),
                                                                                              QStringLiteral("2"));
        writeHook(0, QStringLiteral("Hook.A"), 0, 1);
        writeHook(1, QStringLiteral("Hook.known-key-value"), 15, 7);
        // Beyond Count: never listed.
        writeHook(2, QStringLiteral("Hook.C"), 4, 0);
    }

    void TearDown() override { RegistryKey(RegistryRoot::LocalMachine, DiagnosticPackage::hooksKeyPath()).remove(); }

    static void writeHook(int number, const QString& object, int type, int parameter)
    {
        RegistryKey hook(RegistryRoot::LocalMachine,
                         DiagnosticPackage::hooksKeyPath() + QStringLiteral("\\%1").arg(number, 3, 10, QLatin1Char('0')));
        hook.writeString(QStringLiteral("ObjectName"), object);
        hook.writeInteger(QStringLiteral("HookType"), type);
        hook.writeInteger(QStringLiteral("Parameter"), parameter);
    }

    QString dir(const char* name) const { return root.filePath(QLatin1String(name)); }

    QString build(SqlSession& pos, QString* error)
    {
        return DiagnosticPackage(folders, sources, pos, [this](const QString& line, quint32) { logged.append(line); })
            .build(error);
    }

    QTemporaryDir root;
    DiagnosticPackage::Folders folders;
    DiagnosticPackage::Sources sources;
    db::Connection connection;
    ConnectionSession session{connection};
    QStringList logged;
};

TEST_F(DiagnosticPackageTest, CabinetHoldsThePackageWithoutASecret)
{
    QString error;
    const QString cabinet = build(session, &error);
    ASSERT_EQ(cabinet, QDir(folders.desktop).filePath(QStringLiteral("Qmx Sync Diagnostic Info.dxp")))
        << error.toStdString();

    const QMap<QString, QByteArray> entries = readCabinet(cabinet);
    EXPECT_EQ(entries.keys(),
              (QStringList{"shopdb\\Default.qmlog", "shopdb\\details.ini", "shopdb\\exception.jpg",
                           "shopdb\\exception.log", "shopdb\\profiles.xml", "shopdb\\table_cartwire.csv",
                           "shopdb\\table_item.csv", "shopdb\\table_quillbay_kextable.csv", "shopdb\\tables.xml"}));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        for (const QString& secret : kSecrets)
            EXPECT_FALSE(it.value().contains(secret.toUtf8())) << secret.toStdString() << " in " << it.key().toStdString();
    }

    EXPECT_EQ(entries.value("shopdb\\details.ini").toStdString(),
              QStringLiteral("[Details]\r\nDateCaptured=%1\r\nDataDirPath=%2/Data/\r\nDatabaseName=shopdb\r\n\r\n"
                             "[Hooks]\r\n0=Hook.A(type:PostTransaction,param:Session Object)\r\n"
                             "1=Hook.**********(type:TenderEnd,param:7)\r\n\r\n"
                             "[KexFields]\r\nItemID=INTEGER\r\nColour=varchar(20)\r\n")
                  .arg(regionalDateTimeText(sources.now()), folders.program)
                  .toStdString());
    EXPECT_EQ(entries.value("shopdb\\table_item.csv"),
              "\"ItemLookupCode\",\"Description\",\"Price\",\"Picture\",\"Notes\"\r\n"
              "\"A1\",\"Mug \"\"big\"\"\",\"4.5\",\"AQI=\",\r\n"
              "\"B2\",\"Plate, flat\",\"2\",,\"\"\r\n");
    EXPECT_EQ(entries.value("shopdb\\table_cartwire.csv"),
              "\"name\",\"password\"\r\n\"main\",\"**********\"\r\n\"**********\",\"**********\"\r\n");
    // What support needs stays readable.
    EXPECT_TRUE(entries.value("shopdb\\tables.xml").contains("KEY=\"ItemID\""));
    EXPECT_TRUE(entries.value("shopdb\\profiles.xml").contains("USERNAME=\"shop\""));
    // The logs stay list-view files, with every line kept and only the secrets masked.
    const auto logRows = [&](const char* name) {
        QTemporaryDir out;
        const QString file = writeFile(out.path(), QStringLiteral("log"), entries.value(QLatin1String(name)));
        const ListViewReadResult read = ListViewFile::load(file);
        EXPECT_EQ(read.status, ListViewReadResult::Status::Ok) << name << ": " << read.error.toStdString();
        return read.rows;
    };
    EXPECT_EQ(logRows("shopdb\\exception.log"),
              (QList<ListViewRow>{{2,
                                   QStringLiteral("Exception at connect: Provider=SQLOLEDB;Data Source=pos;User ID=sa;"
                                                  "Password=**********;"),
                                   {}},
                                  {2, QStringLiteral("Login refused"), {QStringLiteral("Password=**********; at 3")}},
                                  {-1, QStringLiteral("Connected with **********"), {}}}));
    EXPECT_EQ(logRows("shopdb\\Default.qmlog"),
              (QList<ListViewRow>{{0, QStringLiteral("Info"), {QStringLiteral("Sync"), QStringLiteral("done")}},
                                  {2, QStringLiteral("Error"), {QStringLiteral("Mail: smtp_password=**********")}},
                                  {1, QStringLiteral("**********"), {}}}));
    const QByteArray tables = entries.value("shopdb\\tables.xml");
    EXPECT_TRUE(tables.contains("<PROPERTY NAME=\"Port\">25</PROPERTY>")) << tables.toStdString();
    EXPECT_TRUE(tables.contains("<![CDATA[EXEC link 'Password=**********;' WHERE a < '**********']]>"))
        << tables.toStdString();
    EXPECT_EQ(QImage::fromData(entries.value("shopdb\\exception.jpg"), "jpeg").size(), QSize(64, 48));

    // The working folder goes once the cabinet is written.
    EXPECT_TRUE(QDir(folders.temp).isEmpty());
}

TEST_F(DiagnosticPackageTest, MissingPartsAreLeftOutAndThePackageStillBuilt)
{
    folders.logs = root.filePath(QStringLiteral("no-logs-here"));
    QFile::remove(QDir(folders.profileSettings).filePath(QStringLiteral("Tables.XML")));
    writeFile(folders.globalSettings, QStringLiteral("Profiles.XML"), "<PROFILES PASSWORD=\"torn-secret\"");
    DisconnectedSession closed;

    QString error;
    const QString cabinet = build(closed, &error);
    ASSERT_FALSE(cabinet.isEmpty()) << error.toStdString();
    const QMap<QString, QByteArray> entries = readCabinet(cabinet);
    EXPECT_EQ(entries.keys(), (QStringList{"shopdb\\Default.qmlog", "shopdb\\details.ini"}));
    EXPECT_TRUE(entries.value("shopdb\\details.ini").endsWith("[KexFields]\r\n"));
    // Each table, the attribute columns and the unreadable document say why they are missing.
    EXPECT_EQ(logged.size(), DiagnosticPackage::aryBackupTables().size() + 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.last().contains(QStringLiteral("Profiles.XML cannot be read as XML")))
        << logged.last().toStdString();
}

TEST_F(DiagnosticPackageTest, UnwritableDesktopIsReportedAndLeavesNothingBehind)
{
    // Root may write anywhere, but not below a regular file.
    folders.desktop = writeFile(root.path(), QStringLiteral("plain-file"), "x") + QStringLiteral("/Desktop");
    QString error;
    EXPECT_TRUE(build(session, &error).isEmpty());
    EXPECT_TRUE(error.contains(folders.desktop)) << error.toStdString();
    EXPECT_TRUE(QDir(folders.temp).isEmpty());
}

TEST_F(DiagnosticPackageTest, ReplacesTheCabinetOfAnEarlierRun)
{
    writeFile(folders.desktop, DiagnosticPackage::cabinetFileName(), "an old package");
    QString error;
    const QString cabinet = build(session, &error);
    ASSERT_FALSE(cabinet.isEmpty()) << error.toStdString();
    EXPECT_TRUE(readCabinet(cabinet).contains("shopdb\\details.ini"));
}

struct NameCase {
    std::function<QString()> actual;
    QString expected;
};

TEST(DiagnosticNames, HookTextsAndDatabaseNames)
{
    const std::vector<NameCase> cases{
        {[] { return hookTypeName(0); }, QStringLiteral("PostTransaction")},
        {[] { return hookTypeName(6); }, QStringLiteral("InitializeTransaction")},
        {[] { return hookTypeName(15); }, QStringLiteral("TenderEnd")},
        {[] { return hookTypeName(-1); }, QStringLiteral("Disabled")},
        {[] { return hookTypeName(std::nullopt); }, QStringLiteral("Disabled")},
        {[] { return hookTypeName(16); }, QStringLiteral("16")},
        {[] { return hookTypeName(-2); }, QStringLiteral("-2")},
        {[] { return hookParameterName(2); }, QStringLiteral("Digital Receipt")},
        {[] { return hookParameterName(3); }, QStringLiteral("Digital Receipt")},
        {[] { return hookParameterName(4); }, QStringLiteral("Nothing")},
        {[] { return hookParameterName(5); }, QStringLiteral("Integer/ID")},
        {[] { return hookParameterName(42); }, QStringLiteral("42")},
        {[] { return defaultDatabaseName(QStringLiteral("Provider=SQLOLEDB;Data Source=pos;Initial Catalog=Shop1")); },
         QStringLiteral("Shop1")},
        {[] { return defaultDatabaseName(QStringLiteral("Provider=MSDASQL;DRIVER={MySQL};DATABASE=ordorite")); },
         QStringLiteral("ordorite")},
        {[] { return defaultDatabaseName(QStringLiteral("Provider=SQLite;Data Source=/data/mirror.v8.db")); },
         QStringLiteral("mirror.v8")},
        {[] { return defaultDatabaseName(QStringLiteral("DSN=pos")); }, QString()},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].actual(), cases[i].expected) << "case " << i;
}

struct MaskCase {
    const char* document;
    const char* masked;
};

TEST(DiagnosticMasking, SecretsOfADocumentAreMaskedAndTheRestKept)
{
    const std::vector<MaskCase> cases{
        {"<P PASSWORD=\"s1\"/>", "<P PASSWORD=\"**********\"/>"},
        {"<P NAME=\"n\" KEY=\"ItemID\"><![CDATA[x]]></P>", nullptr},
        {"<P><DBPWD>s2</DBPWD><KEY>k</KEY></P>", "<P><DBPWD>**********</DBPWD><KEY>k</KEY></P>"},
        {"<P><MAILSECRET><X>s3</X></MAILSECRET></P>", "<P><MAILSECRET>**********</MAILSECRET></P>"},
        {"<P CS=\"Provider=SQLOLEDB;PWD=s4;UID=u\">Data Source=x;Password=s5</P>",
         "<P CS=\"Provider=SQLOLEDB;PWD=**********;UID=u\">Data Source=x;Password=**********</P>"},
        {"<P><![CDATA[Data Source=x;Password=s6]]><!--Password=s7;--></P>",
         "<P><![CDATA[Data Source=x;Password=**********]]><!--Password=**********;--></P>"},
        {"<PROPERTIES><PROPERTY NAME=\"smtp_password\"><LOOKUP>x</LOOKUP><VALUE>s8</VALUE></PROPERTY>"
         "<property NAME=\"MailPwd\">s9</property><PROPERTY NAME=\"Port\">25</PROPERTY></PROPERTIES>",
         "<PROPERTIES><PROPERTY NAME=\"smtp_password\">**********</PROPERTY>"
         "<property NAME=\"MailPwd\">**********</property><PROPERTY NAME=\"Port\">25</PROPERTY></PROPERTIES>"},
        {"<P A=\"user known-1\"><![CDATA[a known-1 b]]>known-1</P>",
         "<P A=\"user **********\"><![CDATA[a ********** b]]>**********</P>"},
        // Tags and the attributes that name an entry in any case.
        {"<properties><property name=\"smtp_password\">s10</property>"
         "<Property Name=\"Port\">25</Property></properties>",
         "<properties><property name=\"smtp_password\">**********</property><Property Name=\"Port\">25</Property>"
         "</properties>"},
        {"<MAPPINGS><mapping target=\"customer_password\">Customer.CustomText5</mapping>"
         "<MAPPING TARGET=\"name\">Customer.Name</MAPPING></MAPPINGS>",
         "<MAPPINGS><mapping target=\"customer_password\">**********</mapping>"
         "<MAPPING TARGET=\"name\">Customer.Name</MAPPING></MAPPINGS>"},
        {"<SETTINGS><CredentialsFileKey>s11</CredentialsFileKey></SETTINGS>",
         "<SETTINGS><CredentialsFileKey>**********</CredentialsFileKey></SETTINGS>"},
    };
    const KnownSecrets secrets({QStringLiteral("known-1")});
    QTemporaryDir folder;
    for (const MaskCase& c : cases) {
        const QString source = writeFile(folder.path(), QStringLiteral("in.xml"), c.document);
        const QString target = folder.filePath(QStringLiteral("out.xml"));
        QString error;
        const QDomDocument document = readOwnDocument(source, &error);
        ASSERT_FALSE(document.isNull()) << error.toStdString();
        ASSERT_TRUE(saveMaskedDocument(document, target, secrets, &error)) << error.toStdString();
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // The attribute order is the DOM's; a case without a mask is compared as parsed.
        const QByteArray written = out.readAll().simplified().replace("> <", "><");
        if (c.masked)
            EXPECT_EQ(written, QByteArray(c.masked)) << c.document;
        else
            EXPECT_EQ(parseXmlDocument(written).document.toString(), parseXmlDocument(QByteArray(c.document)).document.toString());
    }
}

struct TextMaskCase {
    const char* text;
    const char* masked;
};

TEST(DiagnosticMasking, KnownSecretsAndNamedValuesAreMaskedInFreeText)
{
    const KnownSecrets secrets({QStringLiteral("abc"), QStringLiteral("abcdef"), QString()});
    const std::vector<TextMaskCase> cases{
        {"Login failed. Password=x1; retry", "Login failed. Password=**********; retry"},
        {"smtp_password = 'x y' sent", "smtp_password = '**********' sent"},
        {"DBPwd=\"q;r\" and more", "DBPwd=\"**********\" and more"},
        {"MailPassword: none given", "MailPassword: none given"},
        {"Passwords encrypted=3", "Passwords encrypted=3"},
        {"Password=;next", "Password=;next"},
        // Longest first: the longer secret is masked whole.
        {"abcdef then abc", "********** then **********"},
        {"nothing secret", "nothing secret"},
    };
    for (const TextMaskCase& c : cases)
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.text)).toStdString(), c.masked) << c.text;
}

TEST(DiagnosticMasking, AFileThatIsNoLogViewIsNotCopied)
{
    QTemporaryDir folder;
    const QString source = writeFile(folder.path(), QStringLiteral("exception.log"), "Password=plain-secret;");
    const QString target = folder.filePath(QStringLiteral("copy.log"));
    QString error;
    EXPECT_FALSE(copyMaskedListViewFile(source, target, KnownSecrets(), &error));
    EXPECT_TRUE(error.contains(source)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST(DiagnosticMasking, KnownSecretsAreMaskedInEveryFormTheProgramWritesThemIn)
{
    const KnownSecrets secrets({QStringLiteral("ProfPw K7/q2x"), QStringLiteral("PosPw#M4n8v"), QStringLiteral("a%25b"),
                                QStringLiteral("Gr\u00fc\u00dfe-1"), QStringLiteral("two\r\nlines")});
    const QString mask = QStringLiteral("**********");
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("pw=ProfPw%20K7%2Fq2x&x=1"), QStringLiteral("pw=**********&x=1")},
        {QStringLiteral("pw=ProfPw+K7%2fq2x"), QStringLiteral("pw=**********")},
        {QStringLiteral("PosPw%23M4n8v;"), QStringLiteral("**********;")},
        // Every character may be written either way.
        {QStringLiteral("%50osPw#M4n8%76"), mask},
        {QStringLiteral("Gr%C3%BC%C3%9Fe-1"), mask},
        // A "%" as it stands, and as it is encoded.
        {QStringLiteral("[a%25b]"), QStringLiteral("[**********]")},
        {QStringLiteral("[a%2525b]"), QStringLiteral("[**********]")},
        // Split by a line break between any two characters.
        {QStringLiteral("PosPw#M4\r\nn8v"), mask},
        {QStringLiteral("Pos\nPw#M\r\n4n8v end"), QStringLiteral("********** end")},
        {QStringLiteral("ProfPw%20K7\r\n%2Fq2x"), mask},
        // A secret with a line break inside, written with either or none.
        {QStringLiteral("two\nlines, twolines"), QStringLiteral("**********, **********")},
        // UTF-16 bytes read one a character, masked in that form.
        {QStringLiteral("row ") + utf16Characters(QStringLiteral("PosPw#M4n8v")) + QStringLiteral(" end"),
         QStringLiteral("row ") + utf16Characters(mask) + QStringLiteral(" end")},
        {utf16Characters(QStringLiteral("Gr\u00fc\u00dfe\r\n-1")), utf16Characters(mask)},
        // Not the secret.
        {QStringLiteral("PosPw#M4n8 and PosPw#M4\r\n\r\nn8v"), QStringLiteral("PosPw#M4n8 and PosPw#M4\r\n\r\nn8v")},
        {QStringLiteral("ProfPw  K7/q2x"), QStringLiteral("ProfPw  K7/q2x")},
        {QStringLiteral("\nPosPw#M4n8v\r\n"), QStringLiteral("\n**********\r\n")},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(secrets.mask(text), masked) << text.toStdString();
}

// A secret with characters the program escapes where it writes text: in XML, in an SQL literal
// and after a backslash.
TEST(DiagnosticMasking, KnownSecretsAreMaskedAsTheProgramEscapesThem)
{
    const KnownSecrets secrets({QStringLiteral("O'Neil&Co<1>"), QStringLiteral("back\\slash\"q")});
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("<P V=\"O&apos;Neil&amp;Co&lt;1&gt;\"/>"), QStringLiteral("<P V=\"**********\"/>")},
        {QStringLiteral("<P>O'Neil&amp;Co&lt;1&gt;</P>"), QStringLiteral("<P>**********</P>")},
        {QStringLiteral("<P V=\"back\\slash&quot;q\"/>"), QStringLiteral("<P V=\"**********\"/>")},
        {QStringLiteral("SET pw = 'O''Neil&Co<1>'"), QStringLiteral("SET pw = '**********'")},
        {QStringLiteral("SET pw = 'O\\'Neil&Co<1>', q = \"back\\\\slash\\\"q\""),
         QStringLiteral("SET pw = '**********', q = \"**********\"")},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(secrets.mask(text), masked) << text.toStdString();
    EXPECT_EQ(secrets.maskBytes("v='O''Neil&amp;Co<1>'"), QByteArray("v='**********'"));
}

TEST(DiagnosticMasking, BlobsAreMaskedAsTheBytesTheyHold)
{
    const KnownSecrets secrets({QStringLiteral("BlobPw~L6p3"), QStringLiteral("Gr\u00fc\u00dfe-1")});
    const QByteArray mask("**********");
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {QByteArray("\x00\x01", 2) + "BlobPw~L6p3" + QByteArray("\xFF\x00", 2),
         QByteArray("\x00\x01", 2) + mask + QByteArray("\xFF\x00", 2)},
        {"<" + utf16(QStringLiteral("BlobPw~L6p3")) + ">", "<" + utf16(QString::fromLatin1(mask)) + ">"},
        {utf16(QStringLiteral("Blob\r\nPw~L6p3")), utf16(QString::fromLatin1(mask))},
        {"BlobPw\r\n~L6p3|BlobPw~L6\np3", mask + "|" + mask},
        {QStringLiteral("Gr\u00fc\u00dfe-1").toUtf8(), mask},
        // In the ANSI code page, and URL-encoded.
        {"x Gr\xFC\xDF" "e-1", "x " + mask},
        {"q=BlobPw%7EL6p3", "q=" + mask},
        {"BlobPw~L6", "BlobPw~L6"},
    };
    for (const auto& [bytes, masked] : cases)
        EXPECT_EQ(secrets.maskBytes(bytes), masked) << bytes.toHex().toStdString();
}

TEST(DiagnosticMasking, ValuesGivenToSecretNamesJoinTheKnownSecrets)
{
    const std::vector<std::pair<const char*, QStringList>> cases{
        {"<TABLES><PROPERTIES><PROPERTY NAME=\"smtp_password\"> a1 </PROPERTY>"
         "<property name=\"MailPwd\"><LOOKUP>SELECT 1</LOOKUP><VALUE>a2</VALUE></property>"
         "<PROPERTY NAME=\"Port\">25</PROPERTY></PROPERTIES>"
         "<TABLE NAME=\"Customer\"><CONNECTION>Provider=SQLOLEDB;Password=a3</CONNECTION><MAPPINGS>"
         "<MAPPING TARGET=\"customer_password\" HIDDEN=\"TRUE\">Customer.CustomText5</MAPPING>"
         "<MAPPING TARGET=\"name\">Customer.Name</MAPPING></MAPPINGS></TABLE></TABLES>",
         {"a1", "a2", "a3", "Customer.CustomText5"}},
        {"<CONFIG><SETTINGS><SMTPPWD><![CDATA[a4]]></SMTPPWD><CREDENTIALSFILEKEY>a5</CREDENTIALSFILEKEY>"
         "<PORT>25</PORT><NOTE>Data Source=x;PWD=a6</NOTE></SETTINGS></CONFIG>",
         {"a4", "a5", "a6"}},
        {"<PROFILES><PROFILE NAME=\"Shop\" USERNAME=\"u\" Password=\"a7\" CS=\"Password=a8\"/></PROFILES>",
         {"a7", "a8"}},
    };
    // Attributes come in the DOM's order.
    for (auto [document, values] : cases) {
        QStringList found = namedSecretValues(parseXmlDocument(QByteArray(document)).document);
        found.sort();
        values.sort();
        EXPECT_EQ(found, values) << document;
    }
}

TEST(DiagnosticMasking, APictureGoesAsItsPixelsAlone)
{
    const QString text = QStringLiteral("PicVal-J4c6");
    QTemporaryDir folder;
    const QByteArray picture = pictureWithTexts(text);
    ASSERT_TRUE(picture.contains(text.toUtf8()));
    const QString source = writeFile(folder.path(), QStringLiteral("exception.jpg"), picture);
    const QString target = folder.filePath(QStringLiteral("copy.jpg"));
    QString error;
    ASSERT_TRUE(copyPicturePixels(source, target, &error)) << error.toStdString();

    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray written = copy.readAll();
    EXPECT_FALSE(written.contains(text.toUtf8()));
    EXPECT_FALSE(written.contains(utf16(text)));
    // The only segments beside the picture data are JFIF's own.
    EXPECT_FALSE(written.contains("Exif"));
    EXPECT_FALSE(written.contains("ns.adobe.com"));
    const QImage original = QImage::fromData(picture);
    const QImage pixels = QImage::fromData(written, "jpeg");
    ASSERT_EQ(pixels.size(), original.size());
    EXPECT_TRUE(pixels.textKeys().isEmpty());
    for (const QPoint at : {QPoint(0, 0), QPoint(40, 30), QPoint(63, 47)}) {
        EXPECT_NEAR(qRed(pixels.pixel(at)), qRed(original.pixel(at)), 12);
        EXPECT_NEAR(qGreen(pixels.pixel(at)), qGreen(original.pixel(at)), 12);
    }

    const QString notAPicture = writeFile(folder.path(), QStringLiteral("broken.jpg"), "\xFF\xD8 PicVal-J4c6");
    EXPECT_FALSE(copyPicturePixels(notAPicture, folder.filePath(QStringLiteral("broken-copy.jpg")), &error));
    EXPECT_TRUE(error.contains(notAPicture)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("broken-copy.jpg"))));
}

// Every way a secret may be written in a file: plain, URL-encoded, in UTF-16, and split by a
// line break between any two of its characters.
QList<QByteArray> writtenForms(const QString& secret)
{
    QList<QByteArray> forms{secret.toUtf8(), QUrl::toPercentEncoding(secret), utf16(secret)};
    for (qsizetype at = 1; at < secret.size(); ++at) {
        for (const char* lineBreak : {"\r\n", "\n"})
            forms.append((secret.left(at) + QLatin1String(lineBreak) + secret.mid(at)).toUtf8());
    }
    return forms;
}

// The file as one text to search, with the bytes of every Base64 field of a dump after it.
QByteArray searchable(const QString& name, const QByteArray& content)
{
    QByteArray text = content;
    if (!name.endsWith(QLatin1String(".csv")))
        return text;
    for (const QByteArray& field : content.split('"')) {
        const auto decoded = QByteArray::fromBase64Encoding(field, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            text += '\n' + *decoded;
    }
    return text;
}

TEST_F(DiagnosticPackageTest, NoPlantedSecretLeavesInAnyForm)
{
    // Known to the program.
    const QString profilePass = QStringLiteral("ProfPw K7/q2x");
    const QString posPass = QStringLiteral("PosPw#M4n8v");
    const QString blobPass = QStringLiteral("BlobPw~L6p3");
    // Given to names like a secret in the documents, and standing elsewhere too.
    const QString propertyValue = QStringLiteral("PropVal-Q9z7");
    const QString lowerCaseValue = QStringLiteral("CaseVal-H2j5");
    const QString mappingValue = QStringLiteral("MapVal-W3k8");
    const QString settingValue = QStringLiteral("SetVal-R5t1");
    const QString keyValue = QStringLiteral("KeyVal-B8m2");
    // In the picture's texts only.
    const QString pictureText = QStringLiteral("PicVal-J4c6");
    const QStringList planted{profilePass, posPass,      blobPass, propertyValue, lowerCaseValue,
                              mappingValue, settingValue, keyValue, pictureText};
    sources.secrets = {profilePass, posPass, blobPass};

    writeFile(folders.profileSettings, QStringLiteral("Tables.XML"),
              "<TABLES><PROPERTIES><PROPERTY NAME=\"smtp_password\">PropVal-Q9z7</PROPERTY>"
              "<property name=\"mail_pwd\">CaseVal-H2j5</property>"
              "<PROPERTY NAME=\"StoreLink\">https://shop/?p=ProfPw%20K7%2Fq2x&amp;q=PosPw%23M4n8v</PROPERTY>"
              "</PROPERTIES><TABLE NAME=\"Customer\" KEY=\"ID\"><MAPPINGS>"
              "<MAPPING TARGET=\"customer_password\">MapVal-W3k8</MAPPING></MAPPINGS>"
              "<NOTE>PosPw#M4\r\nn8v, Prof\r\nPw K7/q2x and SetVal-R5t1</NOTE></TABLE></TABLES>");
    writeFile(folders.globalSettings, QStringLiteral("Profiles.XML"),
              "<PROFILES><PROFILE NAME=\"Default\" PASSWORD=\"ProfPw K7/q2x\">"
              "<NOTE>ProfPw+K7%2fq2x KeyVal-B8m2 Set\nVal-R5t1</NOTE></PROFILE></PROFILES>");
    writeFile(folders.globalSettings, QStringLiteral("config.xml"),
              "<CONFIG><SETTINGS><SMTPPWD>SetVal-R5t1</SMTPPWD><CREDENTIALSFILEKEY>KeyVal-B8m2</CREDENTIALSFILEKEY>"
              "</SETTINGS></CONFIG>");
    sources.saveLogView = [propertyValue, settingValue, mappingValue, lowerCaseValue, keyValue](const QString& path) {
        saveLogView(path, {{2, QStringLiteral("Mail sent with ") + propertyValue, {}},
                           {0, QStringLiteral("GET /login?pw=ProfPw%20K7%2Fq2x&pos=PosPw%23M4n8v"), {}},
                           {0, QStringLiteral("SMTP auth"), {settingValue, mappingValue, lowerCaseValue}},
                           {2, QStringLiteral("Split PosPw#M\r\n4n8v and Blob\nPw~L6p3"), {keyValue}}});
    };
    saveLogView(QDir(folders.logs).filePath(QStringLiteral("exception.log")),
                {{2, QStringLiteral("smtp ") + propertyValue, {mappingValue}},
                 {2, utf16Characters(profilePass), {utf16Characters(settingValue)}},
                 {2, QStringLiteral("key ") + keyValue + QStringLiteral(" pos PosPw%23M4n8v"), {}},
                 {2, QStringLiteral("ProfPw K7/\nq2x ") + lowerCaseValue, {}}});
    writeFile(folders.logs, QStringLiteral("exception.jpg"),
              pictureWithTexts(pictureText + QLatin1Char(' ') + profilePass));
    RegistryKey(RegistryRoot::LocalMachine, DiagnosticPackage::hooksKeyPath() + QStringLiteral("\\000"))
        .writeString(QStringLiteral("ObjectName"), QStringLiteral("Hook.PosPw%23M4n8v.") + keyValue);

    db::Parameters item;
    item.set(QStringLiteral("code"), QStringLiteral("C3"));
    item.set(QStringLiteral("description"), mappingValue + QStringLiteral(" url ProfPw%20K7%2Fq2x"));
    item.set(QStringLiteral("price"), 1.5);
    item.set(QStringLiteral("picture"), QByteArray("\x01head") + blobPass.toUtf8() + "|" + utf16(blobPass) + "|"
                                            + utf16(QStringLiteral("Pos\r\nPw#M4n8v")) + "tail");
    item.set(QStringLiteral("notes"), QStringLiteral("Set\r\nVal-R5t1 ") + lowerCaseValue);
    session.execute(QStringLiteral("INSERT INTO item VALUES (:code, :description, :price, :picture, :notes)"), item);
    for (const QString& name : {propertyValue, QStringLiteral("pos=PosPw%23M4n8v"), QStringLiteral("ProfPw\r\n K7/q2x"),
                                utf16Characters(keyValue)}) {
        db::Parameters row;
        row.set(QStringLiteral("name"), name);
        session.execute(QStringLiteral("INSERT INTO cartwire VALUES (:name, '')"), row);
    }

    QString error;
    const QString cabinet = build(session, &error);
    ASSERT_FALSE(cabinet.isEmpty()) << error.toStdString();
    QTemporaryDir unpacked;
    QProcess gcab;
    gcab.start(QStringLiteral("gcab"), {QStringLiteral("-x"), QStringLiteral("-C"), unpacked.path(), cabinet});
    ASSERT_TRUE(gcab.waitForFinished(60000)) << "gcab: " << gcab.errorString().toStdString();
    ASSERT_EQ(gcab.exitCode(), 0) << gcab.readAllStandardError().toStdString();

    QStringList files;
    for (QDirIterator it(unpacked.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString name = QDir(unpacked.path()).relativeFilePath(path);
        files.append(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray text = searchable(name, file.readAll());
        for (const QString& secret : planted) {
            for (const QByteArray& form : writtenForms(secret))
                EXPECT_FALSE(text.contains(form)) << secret.toStdString() << " in " << name.toStdString() << " as "
                                                  << form.toHex().toStdString();
        }
    }
    files.sort();
    EXPECT_EQ(files, (QStringList{"shopdb/Default.qmlog", "shopdb/details.ini", "shopdb/exception.jpg",
                                  "shopdb/exception.log", "shopdb/profiles.xml", "shopdb/table_cartwire.csv",
                                  "shopdb/table_item.csv", "shopdb/table_quillbay_kextable.csv", "shopdb/tables.xml"}));
    EXPECT_FALSE(QImage(QDir(unpacked.path()).filePath(QStringLiteral("shopdb/exception.jpg"))).isNull());
}

}  // namespace
}  // namespace qmx
