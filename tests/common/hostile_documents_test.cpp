// Replies and documents from outside the program that would cost gigabytes if they were read
// naively, and the costliest replies a reader accepts. Each is read in a child process, which
// reports the outcome and how far its resident memory grew: a reader must refuse before it has
// built much of anything, and what it accepts must not cost much more than its size.
#include "common/keys.h"
#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/credentials_import.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_setting.h"
#include "config/windows_startup.h"
#include "dao/connection_session.h"
#include "foundation/crypto.h"
#include "images/pos_picture_dir.h"
#include "mail/mail_engine.h"
#include "mail/mail_template_scan.h"
#include "mail_fixture.h"
#include "platform/exception.h"
#include "platform/soap/soap_envelope_reader.h"
#include "platform/xml_document.h"
#include "support/process_usage.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"
#include "sync/factory_defaults.h"
#include "sync/fixorders/order_xml_file.h"
#include "sync/quillmart_download.h"
#include "sync/web_orders.h"
#include "sync/webstore_url.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmx {
namespace {
using ::testing::HasSubstr;
using ::testing::Not;

struct ChildOutcome {
    QString text;
    qint64 peakGrowth = -1;  // bytes
};

// Runs the work in a forked child. The child's high-water mark starts at the resident size it
// inherits, so its growth is what the work itself took.
ChildOutcome runInChild(const std::function<QString()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const qint64 before = test::statusKilobytes("VmRSS:");
        const QByteArray text = work().toUtf8();
        const QByteArray report = QByteArray::number((test::statusKilobytes("VmHWM:") - before) * 1024) + '\n' + text;
        for (qsizetype written = 0; written < report.size();) {
            const ssize_t n = write(channel[1], report.constData() + written, size_t(report.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        _exit(0);
    }
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const qsizetype lineEnd = report.indexOf('\n');
    if (child < 0 || !WIFEXITED(status) || lineEnd < 0)
        return {};
    return {QString::fromUtf8(report.mid(lineEnd + 1)), report.left(lineEnd).toLongLong()};
}

using Reader = std::function<QString(const QByteArray&)>;

// The readers of outside input, through the call each makes; each says why it refused or
// what it read.
Reader soapReply(qint64 maxValues)
{
    return [maxValues](const QByteArray& reply) {
        soap::SoapReaderLimits limits;
        limits.maxValues = maxValues;
        const soap::SoapReadResult result = soap::SoapEnvelopeReader(limits).read(reply);
        if (!result.ok())
            return result.error;
        const soap::SoapPart* part = result.message.part(QStringLiteral("ReplySet"), soap::kAnyNamespace);
        return QStringLiteral("read %1 items").arg(part ? part->value.items().size() : -1);
    };
}

// The account data, web orders and the credentials file arrive as text.
QString documentText(const QByteArray& document)
{
    QString error;
    parseWideStringXML(QString::fromUtf8(document), QStringLiteral("accountdata"), &error);
    return error;
}

// Pushed table definitions arrive as bytes.
QString documentBytes(const QByteArray& document)
{
    QString error;
    parseXmlBytes(document, QStringLiteral("newtablexml"), &error);
    return error;
}

// Mail templates and the orders the mail window renders.
QString document(const QByteArray& document)
{
    return parseXmlDocument(document).error;
}

// Tables.XML, StoreConfig.XML and config.xml may declare a document type.
QString ownFile(const QByteArray& document)
{
    QString error;
    parseXmlBytes(document, QStringLiteral("Tables.XML"), &error, XmlSource::OwnFile);
    return error;
}

QByteArray envelope(const QByteArray& body)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           + body + "</s:Body></s:Envelope>";
}

// The limits of these replies are a sixteenth of the real ones, and so are the replies.
constexpr qint64 kValues = 262144;

QByteArray wideFlatReply()
{
    return envelope("<R><ReplySet>" + QByteArray("<a/>").repeated(4 * kValues) + "</ReplySet></R>");
}

// Only the stream can count the elements of a reply in UTF-16.
QByteArray wideFlatReplyInUtf16()
{
    return QStringEncoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom)(
        QString::fromLatin1(wideFlatReply()));
}

// Twice the elements a document may have.
QByteArray wideFlatDocument()
{
    return "<ACCOUNT>" + QByteArray("<a/>").repeated(2 * XmlParseOptions().maxElements) + "</ACCOUNT>";
}

// As many values as a reply may hold, each as small as it can be: the costliest reply to read
// for its size. Four of the values are the envelope's.
QByteArray tinyItemsAtTheLimit()
{
    return envelope("<R><ReplySet>" + QByteArray("<a/>").repeated(soap::SoapReaderLimits().maxValues - 4)
                    + "</ReplySet></R>");
}

QByteArray manyReferencesToOneValue()
{
    return envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(kValues * 3 / 4)
                    + "</ReplySet></R><x id=\"v\" enc:arrayType=\"xsd:string[1]\"><i>shared</i></x>");
}

// Within the count of values, so that only its depth is wrong.
QByteArray deepNesting()
{
    return envelope("<R><ReplySet>" + QByteArray("<a>").repeated(kValues - 8) + "</ReplySet></R>");
}

// One entity of 4,000 characters referred to 20,000 times: 60 KB that read as 80 million
// characters.
QByteArray quadraticEntities()
{
    return "<!DOCTYPE ACCOUNT [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><ACCOUNT>"
           + QByteArray("&e;").repeated(20000) + "</ACCOUNT>";
}

QByteArray externalEntity()
{
    return "<!DOCTYPE TABLES [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><TABLES>&e;</TABLES>";
}

// A document the count of start tags before reading once restarted on, at a quote that never
// closes: for ever, or until its recount passed the element bound.
QByteArray unclosedDocumentType(const QByteArray&)
{
    return "<!DOCTYPE a \"";
}

QByteArray unclosedDeclarationAfter(const QByteArray& document)
{
    return document + "<!x \"";
}

// A proxy's error page, cut short.
QByteArray cutInsideAnXhtmlDocumentType(const QByteArray&)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\r\n  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-str";
}

const char* const kUnclosed = "in a declaration (<!) is never closed";

QByteArray shortReply()
{
    return envelope("<R><ReplySet><a>1</a><a>2</a></ReplySet></R>");
}

struct HostileCase {
    const char* name;
    QByteArray (*make)();
    Reader read;
    const char* outcome;
    // How far the reader may grow: this many times the input's size, and a slack that covers
    // what a reader takes whatever its input (buffers, a decoded copy of a few pieces).
    int timesItsSize;
};

// Refused before the reader has read the document; the account data arrives as text, which its
// reader encodes again as bytes (two and one bytes a character of this input).
constexpr int kBeforeReading = 0;
constexpr int kBeforeReadingText = 4;
constexpr int kTenTimes = 10;

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, StaysWithinItsMemoryBound)
{
    const QByteArray input = GetParam().make();
    const Reader read = GetParam().read;
    const ChildOutcome outcome = runInChild([&] { return read(input); });
    ASSERT_GE(outcome.peakGrowth, 0) << "the child did not report";
    EXPECT_THAT(outcome.text.toStdString(), HasSubstr(GetParam().outcome));
    EXPECT_LT(outcome.peakGrowth, GetParam().timesItsSize * input.size() + 8 * 1024 * 1024)
        << "input of " << input.size() << " bytes";
}

const char* const kOutsideDocumentType = "declares a document type (DOCTYPE), which documents from outside the program";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        HostileCase{"WideFlatReply", wideFlatReply, soapReply(kValues), "The reply holds more than 262144 values",
                    kBeforeReading},
        HostileCase{"WideFlatReplyInUtf16", wideFlatReplyInUtf16, soapReply(kValues),
                    "The reply holds more than 262144 values", kTenTimes},
        HostileCase{"WideFlatAccountData", wideFlatDocument, documentText, "holds more than 1048576 elements",
                    kBeforeReadingText},
        HostileCase{"WideFlatMailTemplate", wideFlatDocument, document, "holds more than 1048576 elements",
                    kBeforeReading},
        HostileCase{"ManyReferencesToOneValue", manyReferencesToOneValue, soapReply(kValues),
                    "The reply holds more than 262144 values once its references are followed", kTenTimes},
        HostileCase{"DeepNesting", deepNesting, soapReply(kValues), "The reply nests elements deeper than 64 levels",
                    kTenTimes},
        HostileCase{"TinyItemsAtTheLimit", tinyItemsAtTheLimit, soapReply(soap::SoapReaderLimits().maxValues),
                    "read 4194300 items", kTenTimes},
        HostileCase{"QuadraticEntitiesInTheAccountData", quadraticEntities, documentText, kOutsideDocumentType,
                    kTenTimes},
        HostileCase{"QuadraticEntitiesInPushedTables", quadraticEntities, documentBytes, kOutsideDocumentType,
                    kTenTimes},
        HostileCase{"QuadraticEntitiesInAMailTemplate", quadraticEntities, document, kOutsideDocumentType, kTenTimes},
        HostileCase{"QuadraticEntitiesInAnOwnFile", quadraticEntities, ownFile,
                    "entities expand to more than 1048576 characters", kTenTimes},
        HostileCase{"ExternalEntityInAnOwnFile", externalEntity, ownFile,
                    "declares the external entity e (file:///etc/hostname), which is never read", kTenTimes},
        HostileCase{"ReplyOfAnUnclosedDocumentType", [] { return unclosedDocumentType({}); }, soapReply(kValues),
                    kUnclosed, kBeforeReading},
        HostileCase{"ReplyFollowedByAnUnclosedDeclaration", [] { return unclosedDeclarationAfter(shortReply()); },
                    soapReply(kValues), kUnclosed, kBeforeReading},
        HostileCase{"ReplyCutInsideAnXhtmlDocumentType", [] { return cutInsideAnXhtmlDocumentType({}); },
                    soapReply(kValues), kUnclosed, kBeforeReading}),
    [](const auto& info) { return std::string(info.param.name); });


// The same kinds of document once more, each through every reader of outside input by the
// reader's own method, in the smallest world that reader needs. Each is a real document of the
// reader's kind made hostile, so that a reader which took it would show it.
struct HostileKind {
    const char* name;
    bool documentType;
    const char* declarations;  // inside the document type
    QByteArray (*inside)();    // put in front of the root element's content
    const char* cause;         // what the parse says
    // What becomes of the whole document; nullptr keeps it as it is.
    QByteArray (*whole)(const QByteArray& document) = nullptr;
};

void PrintTo(const HostileKind& kind, std::ostream* os)
{
    *os << kind.name;
}

QByteArray nothing()
{
    return {};
}

QByteArray manyEntityReferences()
{
    return QByteArray("&e;").repeated(20000);
}

QByteArray oneEntityReference()
{
    return "&e;";
}

// Far deeper than the bound, with fewer elements than the element bound refuses first.
QByteArray deepElements()
{
    return QByteArray("<a>").repeated(64 * 1024);
}

// More elements than the parse would build for a document of any kind.
QByteArray manyElements()
{
    return QByteArray("<a/>").repeated(1024 * 1024 + 1);
}

const QByteArray kQuadraticDeclarations = " [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]";

const HostileKind kHostileKinds[] = {
    {"QuadraticEntities", true, kQuadraticDeclarations.constData(), manyEntityReferences, kOutsideDocumentType},
    {"ExternalEntity", true, " [<!ENTITY e SYSTEM \"file:///etc/hostname\">]", oneEntityReference,
     kOutsideDocumentType},
    // Harmless in itself, but no document from outside has a use for one.
    {"DocumentType", true, "", nothing, kOutsideDocumentType},
    {"DeepNesting", false, "", deepElements, "elements are nested more than 256 levels deep"},
    {"TooManyElements", false, "", manyElements, "the document holds more than 1048576 elements"},
    {"UnclosedDocumentType", false, "", nothing, kUnclosed, unclosedDocumentType},
    {"UnclosedDeclarationAfterTheDocument", false, "", nothing, kUnclosed, unclosedDeclarationAfter},
    {"CutInsideAnXhtmlDocumentType", false, "", nothing, kUnclosed, cutInsideAnXhtmlDocumentType},
    {"UnclosedDeclarationInTheContent", false, "", [] { return QByteArray("<!x '"); }, kUnclosed},
};

// A reader's document: the start tag's text (name and attributes) and the root's content.
using DocumentMaker = std::function<QByteArray(const QByteArray& startTag, const QByteArray& content)>;

QByteArray elementName(const QByteArray& startTag)
{
    return startTag.split(' ').constFirst();
}

QByteArray element(const QByteArray& startTag, const QByteArray& content)
{
    return '<' + startTag + '>' + content + "</" + elementName(startTag) + '>';
}

DocumentMaker hostileMaker(const HostileKind& kind)
{
    return [&kind](const QByteArray& startTag, const QByteArray& content) {
        const QByteArray type =
            kind.documentType ? "<!DOCTYPE " + elementName(startTag) + kind.declarations + '>' : QByteArray();
        const QByteArray document = type + element(startTag, kind.inside() + content);
        return kind.whole ? kind.whole(document) : document;
    };
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The world is made before the child forks. The child reads and then tells what the reading
// changed, so that what it changed in memory counts as well as files and rows.
class OutsideReader {
public:
    virtual ~OutsideReader() = default;
    // Puts the reader's document, made by the maker, where the reader takes it from; gives the
    // size in bytes of what the reader is handed.
    virtual qint64 deliver(const DocumentMaker& make) = 0;
    // What the user or the log is told.
    virtual QString read() = 0;
    // What the reading installed, wrote or took over; empty when nothing.
    virtual QStringList changes() = 0;
};

QString lines(const test::UserLogRecorder& log)
{
    QStringList texts;
    for (const test::UserLogRecorder::Line& line : log.lines)
        texts.append(line.message);
    return texts.join(QLatin1Char('\n'));
}

class QuietAccountHost : public AccountDataHost {
public:
    void processLocalCommand(const QString&, const QString&) override {}
    void migrateTables(const QDomElement&) override {}
    void purgeCache() override {}
    QDomElement currentSyncProfile() override
    {
        return profiles.documentElement().firstChildElement(QStringLiteral("PROFILE"));
    }
    void saveWebstoreSyncProfiles() override {}
    void fillEmptySummary() override {}
    void RefreshProductEdition() override {}
    void showTableDesignerCommand(bool) override {}
    void showPasswordEncryptionCommand(bool) override {}
    std::optional<QString> selectEdition(const QStringList&) override { return std::nullopt; }
    void endProgram(const QString& fatalMessage) override { ended = fatalMessage; }
    void fillEmptyTableProperties() override {}
    void checkHelperConfig() override {}
    void rescanMailTemplates() override {}

    QDomDocument profiles;
    std::optional<QString> ended;
};

constexpr char kOrderRoot[] = "Order domain=\"shop.example\"";
constexpr char kOrderContent[] =
    "<Item num=\"1\"><Code>B-1</Code><Description>Tee</Description><Quantity>2</Quantity><Id>7</Id></Item>";
constexpr char kTemplateContent[] = "<DESCRIPTION>Thanks</DESCRIPTION><HEADERS><HEADER TYPE=\"toaddress\">"
                                    "ann@example.com</HEADER></HEADERS><BODY>Thank you</BODY>";

const QByteArray kHeldTables = "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
                               "<TABLE NAME=\"Customer\"/></TABLES>";

// The reader's document: the login reply's account data itself, or a document it pushes as a
// CONFIGURATION with those attributes.
struct AccountDocument {
    const char* configuration;  // nullptr: the account data itself
    const char* startTag;
    const char* content;
};

constexpr AccountDocument kAccountItself{nullptr, "ACCOUNT ID=\"acct-1\"",
                                         "<OPTIONS><OPTION NAME=\"HashCost\" VALUE=\"12\"/></OPTIONS>"};
constexpr AccountDocument kPushedTables{"NAME=\"Tables.XML\" EDITIONCODE=\"RMSSO\"",
                                        "TABLES VERSION=\"11\" MTIME=\"1700000001\" EDITIONCODE=\"RMSSO\"",
                                        "<TABLE NAME=\"Item\"/><TABLE NAME=\"Customer\"/>"};
constexpr AccountDocument kPushedMailTemplate{"NAME=\"order.xml\" TYPE=\"MAIL\"", "MAILTEMPLATE", kTemplateContent};

// The login reply read by the real account data of a profile "Shop 2" that holds table
// definitions.
class AccountReply : public OutsideReader {
public:
    explicit AccountReply(const AccountDocument* document) : m_document(*document)
    {
        const QString global = m_dir.filePath(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
        m_store = std::make_unique<ProfileDocumentStore>(global, log(), DebugLineFunction());
        m_store->setSettingsDir(m_store->GetProfileSettingDir(QStringLiteral("Shop 2")));
        m_tablesFile = test::writeFile(m_store->SettingsDir(), QStringLiteral("Tables.XML"), kHeldTables);
        m_templateDir = global + QStringLiteral("MailTemplates/");
        // An encrypted password keeps the settings reading from saving the profiles.
        m_host.profiles = parseWideStringXML(
            QStringLiteral("<PROFILES><PROFILE NAME=\"Shop 2\" ID=\"acct-1\" PASSWORD=\"%1\"/></PROFILES>")
                .arg(m_crypto.EncryptString(QStringLiteral("secret"))),
            QStringLiteral("profiles"));
        m_iniFile = std::make_unique<TXMLIniFile>(global + QStringLiteral("config.xml"));
        m_tables = std::make_unique<TableDefinitions>(*m_store, log());
        m_tables->LoadTableXML();
        m_settings = std::make_unique<ProgramSettings>(
            *m_iniFile, [this] { return m_host.currentSyncProfile(); }, [] {}, m_crypto, CommandLine({}), log(),
            m_startup, [] { return false; }, SettingsEffects{});
        m_account = std::make_unique<AccountData>(*m_store, *m_tables, *m_iniFile, *m_settings, m_templateDir, false,
                                                  m_host, log(), DebugLineFunction());
    }

    qint64 deliver(const DocumentMaker& make) override
    {
        const QByteArray document = make(m_document.startTag, m_document.content);
        m_text = m_document.configuration
                     ? QStringLiteral("<ACCOUNT ID=\"acct-1\"><CONFIGURATION %1>%2</CONFIGURATION></ACCOUNT>")
                           .arg(QLatin1String(m_document.configuration), QString::fromLatin1(document.toBase64()))
                     : QString::fromUtf8(document);
        return m_text.toUtf8().size();
    }
    QString read() override
    {
        m_account->LoadStoreDataXML(m_text);
        return m_log.join(QLatin1Char('\n'));
    }
    QStringList changes() override
    {
        QStringList changed;
        if (fileBytes(m_tablesFile) != kHeldTables)
            changed.append(QStringLiteral("Tables.XML"));
        if (m_tables->TableXML().documentElement().firstChildElement().attribute(QStringLiteral("NAME")) != u"Customer")
            changed.append(QStringLiteral("the table definitions held"));
        if (!QDir(m_templateDir).entryList(QDir::Files).isEmpty())
            changed.append(QStringLiteral("a mail template"));
        if (!m_document.configuration && QFileInfo::exists(m_store->SettingsDir() + QStringLiteral("StoreConfig.XML")))
            changed.append(QStringLiteral("StoreConfig.XML"));
        if (m_host.ended)
            changed.append(QStringLiteral("the program ended"));
        return changed;
    }

private:
    TQuillLogFunction log()
    {
        return [this](const QString& text, quint32) { m_log.append(text); };
    }

    const AccountDocument& m_document;
    QTemporaryDir m_dir;
    QStringList m_log;
    QuietAccountHost m_host;
    TQuillmartCrypto m_crypto{QStringLiteral("hostile documents key")};
    WindowsStartupEntry m_startup{QStringLiteral("/opt/qmx sync/qmxsync")};
    std::unique_ptr<ProfileDocumentStore> m_store;
    QString m_tablesFile;
    QString m_templateDir;
    std::unique_ptr<TXMLIniFile> m_iniFile;
    std::unique_ptr<TableDefinitions> m_tables;
    std::unique_ptr<ProgramSettings> m_settings;
    std::unique_ptr<AccountData> m_account;
    QString m_text;
};

// What the producer of credentials files does: AES-128-CBC with padding, then Base64.
QString encryptedCredentials(const QByteArray& plaintext, const QByteArray& key, const QByteArray& iv)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                   &EVP_CIPHER_CTX_free);
    QByteArray cipher(plaintext.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    const auto bytes = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv)) != 1
        || EVP_EncryptUpdate(context.get(), out, &written, bytes(plaintext), int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1)
        return {};
    return QString::fromLatin1(cipher.left(written + last).toBase64());
}

// A credentials file in the working folder, imported into the one profile of the list.
class CredentialsFile : public OutsideReader {
public:
    // Whether the hostile document is the file itself, or the inner document it carries.
    explicit CredentialsFile(bool hostileOuter) : m_hostileOuter(hostileOuter)
    {
        m_profiles = parseWideStringXML(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop\" ID=\"acct-9\"/></PROFILES>"),
                                        QStringLiteral("profiles"));
        CredentialsImportHooks hooks;
        hooks.childDialogsOpen = [] { return false; };
        hooks.syncInProgress = [] { return false; };
        hooks.profileList = [this] { return m_profiles.documentElement(); };
        hooks.chooseProfile = [](const QString&, const QStringList&) { return QDomElement(); };
        hooks.saveProfiles = [this] { m_saved = true; };
        hooks.loadProfile = [this](const QString& name) { m_loaded = name; };
        m_import = std::make_unique<CredentialsImport>(
            m_prompts, m_store,
            Keys({{Keys::CredentialsFileKey, QString::fromLatin1(kKey.toBase64())},
                  {Keys::CredentialsFileIV, QString::fromLatin1(kIV.toBase64())}}),
            m_crypto, std::move(hooks), [] { return kNow; });
    }

    qint64 deliver(const DocumentMaker& make) override
    {
        const QByteArray values = "<VALUE NAME=\"EXPIRES\">" + QByteArray::number(kNow + 3600)
                                  + "</VALUE><VALUE NAME=\"USERNAME\">anna</VALUE><VALUE NAME=\"PASSWORD\">pw</VALUE>"
                                    "<VALUE NAME=\"DOMAIN\">shop.example</VALUE>";
        const QByteArray inner = m_hostileOuter ? "<CREDENTIALS>" + values + "</CREDENTIALS>"
                                                : make("CREDENTIALS", values);
        const QByteArray encrypted = encryptedCredentials(inner, kKey, kIV).toLatin1();
        const QByteArray file = m_hostileOuter ? make("QMXCREDENTIALS ID=\"acct-9\"", encrypted)
                                               : "<QMXCREDENTIALS ID=\"acct-9\">" + encrypted + "</QMXCREDENTIALS>";
        m_path = test::writeFile(m_dir.path(), QStringLiteral("shop.qmxcredentials"), file);
        return file.size();
    }
    QString read() override
    {
        m_import->ImportCredentials(m_path);
        QStringList shown;
        for (const test::RecordingPrompts::Shown& message : m_prompts.shown)
            shown.append(message.text);
        return shown.join(QLatin1Char('\n'));
    }
    QStringList changes() override
    {
        QStringList changed;
        if (m_profiles.documentElement().firstChildElement().hasAttribute(QStringLiteral("USERNAME")))
            changed.append(QStringLiteral("the profile's credentials"));
        if (m_saved)
            changed.append(QStringLiteral("Profiles.XML"));
        if (m_loaded)
            changed.append(QStringLiteral("the profile loaded"));
        return changed;
    }

private:
    static constexpr qint64 kNow = 1'700'000'000;
    const QByteArray kKey = QByteArray::fromHex("8a1f03c4e5b6a7980011223344556677");
    const QByteArray kIV = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

    bool m_hostileOuter;
    QTemporaryDir m_dir;
    ProfileDocumentStore m_store{m_dir.filePath(QStringLiteral("settings")), {}, {}};
    test::RecordingPrompts m_prompts;
    TQuillmartCrypto m_crypto{QStringLiteral("hostile documents key")};
    QDomDocument m_profiles;
    bool m_saved = false;
    std::optional<QString> m_loaded;
    std::unique_ptr<CredentialsImport> m_import;
    QString m_path;
};

// Readers handed an order's XML as text.
class OrderText : public OutsideReader {
public:
    qint64 deliver(const DocumentMaker& make) override
    {
        const QByteArray order = make(kOrderRoot, kOrderContent);
        m_order = QString::fromUtf8(order);
        return order.size();
    }

protected:
    QString m_order;
};

// A downloaded web order, imported into the order inbox of a SQLite POS database with the
// program's tables.
class WebOrder : public OrderText {
public:
    QString read() override
    {
        // A refused order is told by the download, in one line with the import's reason.
        m_import.DecryptWebOrder(7, QStringLiteral("W-1"), m_order, QStringLiteral("2024-03-01 16:05:09"));
        return lines(m_log) + QLatin1Char('\n') + m_import.failure();
    }
    QStringList changes() override
    {
        QStringList changed;
        for (const char* table : {"Exchange", "quillbay_mailer", "quillmart_weborder"}) {
            if (m_pos.value(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) != u"0")
                changed.append(QLatin1String(table));
        }
        return changed;
    }

private:
    test::MailDatabaseFixture m_pos;
    ConnectionSession m_session{m_pos.connection};
    TQmxWebstoreSetting m_setting;
    TXMLIniFile m_ini{QDir(m_pos.folder.path()).filePath(QStringLiteral("config.xml"))};
    test::UserLogRecorder m_log;
    WebOrderImport m_import{WebOrderContext{.dao = *m_pos.dao,
                                            .session = m_session,
                                            .setting = m_setting,
                                            .iniFile = m_ini,
                                            .installDir = m_pos.folder.path(),
                                            .log = {.log = m_log.sink()},
                                            .now = [] { return QDateTime::currentDateTime(); }},
                            WebOrderNotices{}};
};

// The mail window's engine with one queued mail on a SQLite POS database: either its template
// or the order it renders is the hostile document.
class QueuedMail : public OutsideReader {
public:
    explicit QueuedMail(bool hostileTemplate) : m_hostileTemplate(hostileTemplate)
    {
        MailEngine::Environment environment;
        environment.logNew = m_pos.userLog.sink();
        environment.templateDir = [this] { return m_pos.templateDir; };
        environment.ccList = [] { return QString(); };
        environment.tableProperties = [] { return QList<TableProperty>(); };
        // Nowhere: a mail that got this far would show as a worker.
        environment.qualifyRemoteURL = [](const QString& path, const QString&) {
            return QStringLiteral("https://127.0.0.1:9/") + path;
        };
        environment.startPollTimer = [] {};
        m_engine = std::make_unique<MailEngine>(m_pos.connection, *m_pos.dao, m_pos.debugLog.debugger(),
                                                std::move(environment));
    }

    qint64 deliver(const DocumentMaker& make) override
    {
        const DocumentMaker plain = element;
        const QByteArray mailTemplate = (m_hostileTemplate ? make : plain)("MAILTEMPLATE", kTemplateContent);
        const QByteArray order = (m_hostileTemplate ? plain : make)(kOrderRoot, kOrderContent);
        m_pos.writeTemplate(QStringLiteral("order.xml"), QString::fromUtf8(mailTemplate));
        m_pos.queueOrder(QStringLiteral("W-1"), QString::fromUtf8(order), QStringLiteral("order.xml"));
        return (m_hostileTemplate ? mailTemplate : order).size();
    }
    QString read() override
    {
        m_engine->SetConnected(true);
        return lines(m_pos.userLog);
    }
    QStringList changes() override
    {
        return m_engine->liveWorkers() > 0 ? QStringList{QStringLiteral("a mail handed to a send worker")}
                                           : QStringList();
    }

private:
    bool m_hostileTemplate;
    test::MailDatabaseFixture m_pos;
    std::unique_ptr<MailEngine> m_engine;
};

// The template folder recorded in the template table of a SQLite POS database.
class TemplateScan : public OutsideReader {
public:
    qint64 deliver(const DocumentMaker& make) override
    {
        const QByteArray mailTemplate = make("MAILTEMPLATE", kTemplateContent);
        m_pos.writeTemplate(QStringLiteral("order.xml"), QString::fromUtf8(mailTemplate));
        return mailTemplate.size();
    }
    QString read() override
    {
        updateQmxMailTemplateDatabase(m_pos.connection, *m_pos.dao, m_pos.templateDir, m_pos.userLog.sink(),
                                      m_pos.debugLog.debugger());
        return lines(m_pos.userLog);
    }
    // The file is recorded all the same, titled by its name.
    QStringList changes() override { return {}; }

private:
    test::MailDatabaseFixture m_pos;
};

// Hands over the document as the store would, through the download's own check of the content.
class ServedDocument : public FileDownloader {
public:
    bool DownloadFileFromQuillmart(const QString&, const QString& file, const ContentCheck& check,
                                   QString* error) const override
    {
        const QFileInfo target(file);
        return check(content, error) && !test::writeFile(target.absolutePath(), target.fileName(), content).isEmpty();
    }

    QByteArray content;
};

// The factory-default table definitions the web store publishes, kept in the profile folder.
class FactoryDefaultTables : public OutsideReader {
public:
    qint64 deliver(const DocumentMaker& make) override
    {
        m_served.content = make("TABLES VERSION=\"11\"", "<TABLE NAME=\"Item\"/>");
        return m_served.content.size();
    }
    QString read() override
    {
        m_defaults.UpdateFactoryDefaultFile(QStringLiteral("RMSSO"), QStringLiteral("tables.xml"), localFile());
        return m_debugLines.join(QLatin1Char('\n'));
    }
    QStringList changes() override
    {
        return QFileInfo::exists(localFile()) ? QStringList{QStringLiteral("the factory-default tables")}
                                              : QStringList();
    }

private:
    QString localFile() const { return m_defaults.GetFactoryDefaultTableXML(QStringLiteral("RMSSO")); }

    QTemporaryDir m_profile;
    TQmxWebstoreSetting m_setting;
    RemoteURLQualifier m_urls{m_setting, WebstoreHosts{}, CommandLine({}), [] { return 1; }};
    ServedDocument m_served;
    QStringList m_debugLines;
    FactoryDefaults m_defaults{{m_profile.path(), m_profile.path()},
                               {.editionCode = [] { return QStringLiteral("RMSSO"); },
                                .databaseType = [] { return QStringLiteral("MYSQL"); }},
                               m_urls,
                               m_served,
                               EngineLog{.debugLog = [this](const QString& line) { m_debugLines.append(line); }}};
};

// An order's XML as the Fix Orders dialog lays it out for editing.
class FixOrdersXml : public OrderText {
public:
    QString read() override
    {
        QString problem;
        return indentedOrderXml(m_order, &problem) ? QStringLiteral("laid out") : problem;
    }
    QStringList changes() override { return {}; }
};

// The POS's own configuration file, which names its picture folder.
class PosConfiguration : public OutsideReader {
public:
    qint64 deliver(const DocumentMaker& make) override
    {
        const QByteArray file = make("configuration", "<path pictures=\"C:\\Pictures\"/>");
        m_path = test::writeFile(m_dir.path(), QStringLiteral("config.xml"), file);
        return file.size();
    }
    QString read() override
    {
        try {
            const std::optional<QString> folder = ReadRMHPictureDirFromRMHConfig(m_path);
            return QStringLiteral("pictures in ") + folder.value_or(QStringLiteral("no folder"));
        } catch (const QmxException& e) {
            return e.message();
        }
    }
    QStringList changes() override { return {}; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

struct ReaderRow {
    const char* name;
    std::unique_ptr<OutsideReader> (*make)();
    const char* refusal;  // how the reader words a refusal
    bool namesCause;      // whether it says what the parse found
    bool installs;        // whether the document, when taken, shows among the changes
};

void PrintTo(const ReaderRow& row, std::ostream* os)
{
    *os << row.name;
}

template <typename Reader, auto... arguments>
std::unique_ptr<OutsideReader> readerOf()
{
    return std::make_unique<Reader>(arguments...);
}

const ReaderRow kReaders[] = {
    {"AccountData", readerOf<AccountReply, &kAccountItself>, "Error Parsing Auth: accountdata: line ", true, true},
    {"PushedTables", readerOf<AccountReply, &kPushedTables>,
     "Cannot install the table definitions sent for RMSSO: newtablexml: line ", true, true},
    {"PushedMailTemplate", readerOf<AccountReply, &kPushedMailTemplate>,
     "Refusing the mail template order.xml: Cannot save ", true, true},
    // The message box says no more, as the user can do nothing with the parse's findings.
    {"CredentialsFile", readerOf<CredentialsFile, true>, "you tried to import was corrupt or not valid", false, true},
    {"CredentialsInnerDocument", readerOf<CredentialsFile, false>, "could not be decrypted: credentials2: line ", true,
     true},
    {"WebOrder", readerOf<WebOrder>,
     "the order document cannot be read: web order W-1: line ", true, true},
    {"MailTemplate", readerOf<QueuedMail, true>,
     "Mail Engine: ERROR: Caught exception - order.xml is not well-formed XML: ", true, true},
    // The mail window logs the order without the parse's findings.
    {"OrderOfAMail", readerOf<QueuedMail, false>, "Invalid XML in WebOrder: W-1", false, true},
    {"MailTemplateScan", readerOf<TemplateScan>, "Mail Engine: ERROR PARSING XML for email template: order.xml error: ",
     true, false},
    {"FactoryDefaultTables", readerOf<FactoryDefaultTables>, "the file does not parse as XML (line ", true, true},
    {"FixOrdersOrderXml", readerOf<FixOrdersXml>, " (line ", true, false},
    {"PosConfiguration", readerOf<PosConfiguration>, "config.xml: line ", true, false},
};

class OutsideReaderWorld : public ::testing::TestWithParam<ReaderRow> {};

// The control of the table below: each world takes its document without the hostility, so a
// refusal there is the hostility's.
TEST_P(OutsideReaderWorld, TakesItsDocumentWithoutTheHostility)
{
    const std::unique_ptr<OutsideReader> reader = GetParam().make();
    reader->deliver(element);
    const QString told = reader->read();
    EXPECT_THAT(told.toStdString(), Not(HasSubstr(GetParam().refusal)));
    EXPECT_EQ(reader->changes().isEmpty(), !GetParam().installs) << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Readers, OutsideReaderWorld, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

class HostileDocumentReader : public ::testing::TestWithParam<std::tuple<HostileKind, ReaderRow>> {
protected:
    // The first exception of a process reads the program's debug information for its stack
    // trace; that is a cost of the process, not of any document.
    static void SetUpTestSuite() { QmxException(QStringLiteral("the stack trace is read once")); }
};

TEST_P(HostileDocumentReader, RefusesItClearlyWithinTheMemoryBoundAndChangesNothing)
{
    const auto& [kind, row] = GetParam();
    const std::unique_ptr<OutsideReader> reader = row.make();
    const qint64 size = reader->deliver(hostileMaker(kind));
    const ChildOutcome outcome = runInChild([&] {
        const QString told = reader->read();
        return told + QChar(0) + reader->changes().join(QStringLiteral(", "));
    });
    ASSERT_GE(outcome.peakGrowth, 0) << "the child did not report";
    const QString told = outcome.text.section(QChar(0), 0, 0);
    EXPECT_THAT(told.toStdString(), HasSubstr(row.refusal));
    if (row.namesCause) {
        EXPECT_THAT(told.toStdString(), HasSubstr(kind.cause));
    }
    EXPECT_EQ(outcome.text.section(QChar(0), 1), QString());
    // Beside the slack above, a database's cache and the first queries of a connection.
    EXPECT_LT(outcome.peakGrowth, 10 * size + 16 * 1024 * 1024) << "input of " << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileDocumentReader,
                         ::testing::Combine(::testing::ValuesIn(kHostileKinds), ::testing::ValuesIn(kReaders)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qmx
