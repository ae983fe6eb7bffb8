// Every save of an XML document, wherever it is made: a document that would not read back is
// not saved, and the file it was to replace stays as it was; a good one reads back as meant.

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/config_test_support.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/windows_startup.h"
#include "foundation/command_line.h"
#include "foundation/crypto.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "shell/diagnostic_masking.h"
#include "shell/quiet_account_host.h"
#include "support/test_env.h"
#include "sync/fixorders/order_xml_file.h"

#include <QDirIterator>
#include <QDomText>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <functional>

namespace qmx {
namespace {

using test::canonicalXml;
using test::readBytes;

// The program's documents in a fresh folder: the global settings folder "Qmx Sync" with
// config.xml and the mail templates, the profile "Shop 2" with table definitions that have a
// customer table, and the real store, settings, table definitions and account data on them.
struct Documents {
    Documents()
    {
        store.setSettingsDir(store.GetProfileSettingDir(QStringLiteral("Shop 2")));
        test::writeFile(store.SettingsDir(), QStringLiteral("Tables.XML"),
                        "<TABLES VERSION=\"11\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Customer\"/></TABLES>");
        tables.LoadTableXML();
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Every file below the folder, so that a file left behind shows.
    QStringList allFiles() const
    {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(dir.path()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }
    // Applies a login reply's account document; the red log lines it wrote.
    QString login(const QString& body)
    {
        red.clear();
        account.LoadStoreDataXML(QStringLiteral("<ACCOUNT ID=\"acct-1\">%1</ACCOUNT>").arg(body));
        return red.join(QLatin1Char('\n'));
    }
    TQuillLogFunction logFunction()
    {
        return [this](const QString& text, quint32 color) {
            if (color == LogColor::Red)
                red.append(text);
        };
    }

    QTemporaryDir dir;
    QString global = dir.filePath(QStringLiteral("Qmx Sync/"));
    QStringList red;
    ProfileDocumentStore store{global, logFunction(), {}};
    TXMLIniFile ini{global + QStringLiteral("config.xml")};
    TableDefinitions tables{store, logFunction()};
    test::QuietAccountHost host;
    TQuillmartCrypto crypto{QStringLiteral("document saves test key")};
    WindowsStartupEntry startup{QStringLiteral("/opt/qmx sync/qmxsync")};
    ProgramSettings settings{ini,       [] { return QDomElement(); }, [] {}, crypto, CommandLine({}), logFunction(),
                             startup,   [] { return false; },         SettingsEffects{}};
    AccountData account{store, tables, ini, settings, global + QStringLiteral("MailTemplates/"), false, host,
                        logFunction(), {}};
    // What the last good save meant to write.
    QDomDocument intended;
};

// The DOM takes these from a program but writes them so that no reader takes them back.
QDomDocument unreadableDocument(const QString& root)
{
    QDomDocument document;
    QDomElement element = document.createElement(root);
    document.appendChild(element).appendChild(document.createTextNode(QStringLiteral("a\u0001b\uFFFEc")));
    return document;
}

QDomDocument parsed(const QString& text)
{
    return parseXmlDocument(text).document;
}

// The document without the blank text the indentation of a save adds.
QDomDocument withoutIndentation(QDomDocument document)
{
    QList<QDomNode> pending{document.documentElement()};
    while (!pending.isEmpty()) {
        QDomNode node = pending.takeLast();
        for (QDomNode child = node.firstChild(); !child.isNull();) {
            const QDomNode next = child.nextSibling();
            if (child.isText() && child.nodeValue().trimmed().isEmpty())
                node.removeChild(child);
            else if (child.isElement())
                pending.append(child);
            child = next;
        }
    }
    return document;
}

QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString failure(const std::function<void()>& save)
{
    try {
        save();
    } catch (const QmxException& e) {
        return e.message();
    }
    return {};
}

struct DocumentSave {
    const char* name;
    const char* file;  // what the save replaces, below the folder
    XmlSource readAs;  // how the program reads that file
    // Each saves through the path under test and gives the error (empty on success); saveGood
    // also sets what it meant to write.
    QString (*saveGood)(Documents&);
    QString (*saveBad)(Documents&);
    // The file the bad save's error names; file when null.
    const char* badFile = nullptr;
};

void PrintTo(const DocumentSave& save, std::ostream* os)
{
    *os << save.name;
}

class DocumentSaveTest : public ::testing::TestWithParam<DocumentSave> {
protected:
    Documents m_documents;
};

TEST_P(DocumentSaveTest, AGoodDocumentIsSavedAndReadsBackAsMeant)
{
    const DocumentSave& save = GetParam();
    ASSERT_EQ(save.saveGood(m_documents), QString());
    const XmlParseResult reread = parseXmlDocument(readBytes(m_documents.path(QString::fromUtf8(save.file))),
                                                   xmlReadOptions(save.readAs));
    ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
    EXPECT_EQ(canonicalXml(withoutIndentation(reread.document).documentElement()),
              canonicalXml(withoutIndentation(m_documents.intended.cloneNode().toDocument()).documentElement()));
}

TEST_P(DocumentSaveTest, ADocumentThatDoesNotReadBackLeavesTheOldFileAndNothingElse)
{
    const DocumentSave& save = GetParam();
    ASSERT_EQ(save.saveGood(m_documents), QString());
    const QString file = m_documents.path(QString::fromUtf8(save.file));
    const QByteArray old = readBytes(file);
    const QStringList files = m_documents.allFiles();

    const QString error = save.saveBad(m_documents);

    const QString named = save.badFile ? m_documents.path(QString::fromUtf8(save.badFile)) : file;
    EXPECT_TRUE(error.contains(named)) << error.toStdString();
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(m_documents.allFiles(), files);
}

// The saves, each with a good document and one that does not read back.

QString exportGoodOrder(Documents& d)
{
    const QString xml = QStringLiteral("<Order><Code>Gr\u00fc\u00dfe</Code></Order>");
    d.intended = parsed(xml);
    QDir().mkpath(d.path(QStringLiteral("exports")));
    return failure([&] { exportOrderXml(d.path(QStringLiteral("exports")), QStringLiteral("W-1"), xml); });
}

QString exportBrokenOrder(Documents& d)
{
    const QString xml = QStringLiteral("<Order><Code>B-1</Order>");
    return failure([&] { exportOrderXml(d.path(QStringLiteral("exports")), QStringLiteral("W-1"), xml); });
}

QString copyMasked(Documents& d, const QString& source)
{
    QString error;
    const QDomDocument document = readOwnDocument(d.path(source), &error);
    if (!document.isNull())
        saveMaskedDocument(document, d.path(QStringLiteral("package/tables.xml")), KnownSecrets(), &error);
    return error;
}

// The source declares the encoding it is in, which a copy in UTF-8 is not.
QString copyUtf16Document(Documents& d)
{
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray source = utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                                   "<TABLES NAME=\"Gr\u00fc\u00dfe\"><DBPWD>secret</DBPWD></TABLES>"));
    test::writeFile(d.dir.path(), QStringLiteral("source.xml"), source);
    // The source of the bad copy, here before the files are counted.
    test::writeFile(d.dir.path(), QStringLiteral("broken.xml"), "<TABLES><TABLE></TABLES>");
    d.intended = parsed(QStringLiteral("<TABLES NAME=\"Gr\u00fc\u00dfe\"><DBPWD>**********</DBPWD></TABLES>"));
    QDir().mkpath(d.path(QStringLiteral("package")));
    return copyMasked(d, QStringLiteral("source.xml"));
}

QString copyBrokenDocument(Documents& d)
{
    return copyMasked(d, QStringLiteral("broken.xml"));
}

QString pushTableDefinitions(Documents& d)
{
    const QString tables = QStringLiteral(
        "<TABLES VERSION=\"11\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Customer\"/><TABLE NAME=\"Item\"/></TABLES>");
    const QString error =
        d.login(QStringLiteral("<CONFIGURATION NAME=\"tables.xml\" EDITIONCODE=\"RMSSO\">%1</CONFIGURATION>")
                    .arg(base64(tables)));
    d.intended = d.tables.TableXML().cloneNode().toDocument();
    return error;
}

// What the installation saves once the definitions sent have been read.
QString saveUnreadableTableDefinitions(Documents& d)
{
    d.tables.SetTableXML(unreadableDocument(QStringLiteral("TABLES")));
    return failure([&] { d.tables.SaveTableFile(false, true); });
}

QString pushMailTemplate(Documents& d, const QString& name, const QString& text)
{
    return d.login(
        QStringLiteral("<CONFIGURATION NAME=\"%1\" TYPE=\"MAIL\">%2</CONFIGURATION>").arg(name, base64(text)));
}

QString pushGoodMailTemplate(Documents& d)
{
    const QString text = QStringLiteral("<MAIL><DESCRIPTION>Gr\u00fc\u00dfe \u20ac</DESCRIPTION></MAIL>");
    d.intended = parsed(text);
    return pushMailTemplate(d, QStringLiteral("order.xml"), text);
}

// An existing template is never replaced, so the bad one comes under a name of its own.
QString pushBrokenMailTemplate(Documents& d)
{
    return pushMailTemplate(d, QStringLiteral("refund.xml"), QStringLiteral("<MAIL><DESCRIPTION>Refund</MAIL>"));
}

QString logIntoAccount(Documents& d)
{
    const QString error = d.login(QStringLiteral("<OPTIONS><OPTION NAME=\"HASHCOST\" VALUE=\"12\"/></OPTIONS>"));
    d.intended = d.account.StoreDataXML().cloneNode().toDocument();
    return error;
}

// What the login saves once the account document has been applied.
QString saveUnreadableAccount(Documents& d)
{
    return failure([&] { d.store.SaveStoreConfigFile(unreadableDocument(QStringLiteral("ACCOUNT"))); });
}

QString saveSettingsWithPushedStrings(Documents& d)
{
    QString error =
        d.login(QStringLiteral("<MESSAGES><MESSAGE NAME=\"Welcome\" VALUE=\"Gr\u00fc\u00dfe\"/></MESSAGES>"));
    d.intended = d.ini.getRootElement().ownerDocument().cloneNode().toDocument();
    if (!d.ini.Save())
        error += d.ini.lastError();
    return error;
}

QString saveUnreadableSettings(Documents& d)
{
    d.ini.SetRootElement(unreadableDocument(QStringLiteral("CONFIG")).documentElement());
    return d.ini.Save() ? QString() : d.ini.lastError();
}

QString saveProfiles(Documents& d)
{
    d.intended = parsed(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop 2\"/></PROFILES>"));
    return failure([&] { d.store.SaveXML(d.intended, false, true, QStringLiteral("Profiles.XML")); });
}

QString saveUnreadableProfiles(Documents& d)
{
    return failure([&] {
        d.store.SaveXML(unreadableDocument(QStringLiteral("PROFILES")), false, true, QStringLiteral("Profiles.XML"));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Saves, DocumentSaveTest,
    ::testing::Values(
        DocumentSave{"FixOrdersExport", "exports/W-1.xml", XmlSource::Outside, exportGoodOrder, exportBrokenOrder},
        DocumentSave{"DiagnosticCopy", "package/tables.xml", XmlSource::OwnFile, copyUtf16Document,
                     copyBrokenDocument, "broken.xml"},
        DocumentSave{"PushedTableDefinitions", "Qmx Sync/Shop 2/Tables.XML", XmlSource::OwnFile,
                     pushTableDefinitions, saveUnreadableTableDefinitions},
        DocumentSave{"PushedMailTemplate", "Qmx Sync/MailTemplates/order.xml", XmlSource::Outside,
                     pushGoodMailTemplate, pushBrokenMailTemplate, "Qmx Sync/MailTemplates/refund.xml"},
        DocumentSave{"StoreConfig", "Qmx Sync/Shop 2/StoreConfig.XML", XmlSource::OwnFile, logIntoAccount,
                     saveUnreadableAccount},
        DocumentSave{"SettingsWithPushedStrings", "Qmx Sync/config.xml", XmlSource::OwnFile,
                     saveSettingsWithPushedStrings, saveUnreadableSettings},
        DocumentSave{"ProfilesDocument", "Qmx Sync/Profiles.XML", XmlSource::OwnFile, saveProfiles,
                     saveUnreadableProfiles}),
    [](const ::testing::TestParamInfo<DocumentSave>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
