/*
 * Checks how a file sent by a server is stored: bareFileName cuts the sent name down to its last
 * part, and writeNewXmlFile creates a file only where none of that name exists. The fixture's
 * MailTemplates folder is not made beforehand, so creating it is part of what is checked.
 */
#include "config/pushed_files.h"

#include "config_test_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Slash, backslash and colon all separate, and the last part is trimmed: "C:evil.xml" gives
// "evil.xml", and "order.xml:stream" gives "stream". A last part that is blank, "." or ".." gives
// an empty name.
TEST(PushedFiles, ServerNamesAreReducedToABareFileName)
{
    const struct {
        const char* sent;
        const char* bare;
    } cases[] = {
        {"order.xml", "order.xml"},
        {"..\\..\\evil.xml", "evil.xml"},
        {"../../etc/evil.xml", "evil.xml"},
        {"/etc/evil.xml", "evil.xml"},
        {"C:\\Windows\\evil.xml", "evil.xml"},
        {"C:evil.xml", "evil.xml"},
        {"order.xml:stream", "stream"},
        {"sub\\dir/mixed.xml", "mixed.xml"},
        {"  spaced name.xml  ", "spaced name.xml"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"folder/", ""},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(bareFileName(QString::fromUtf8(c.sent)), QString::fromUtf8(c.bare));
    }
}

class NewFileTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath(QStringLiteral("MailTemplates")); }
    // Hidden files are listed too, so a leftover temporary file would show up.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
};

// The content holds an accented letter as two UTF-8 bytes, so the comparison also shows that
// nothing is re-encoded.
TEST_F(NewFileTest, ANewFileIsWrittenIntoAFolderMadeForIt)
{
    QString error;
    ASSERT_TRUE(writeNewXmlFile(folder(), QStringLiteral("order.xml"), "<MAIL>\xc3\xa9</MAIL>", {}, &error))
        << error.toStdString();
    EXPECT_EQ(test::readBytes(QDir(folder()).filePath(QStringLiteral("order.xml"))), "<MAIL>\xc3\xa9</MAIL>");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("order.xml")});
}

// Both spellings are refused even on a file system that tells them apart; the shorter "order.xm"
// does not match.
TEST_F(NewFileTest, AnExistingFileIsNeverReplacedWhateverTheCaseOfItsName)
{
    test::writeFile(folder(), QStringLiteral("Order.XML"), "old");
    EXPECT_TRUE(folderHasFile(folder(), QStringLiteral("order.xml")));
    EXPECT_FALSE(folderHasFile(folder(), QStringLiteral("order.xm")));
    for (const char* name : {"Order.XML", "order.xml"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(writeNewXmlFile(folder(), QString::fromUtf8(name), "<MAIL/>", {}, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("already exists"))) << error.toStdString();
    }
    EXPECT_EQ(test::readBytes(QDir(folder()).filePath(QStringLiteral("Order.XML"))), "old");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Order.XML")});
}

TEST_F(NewFileTest, AFolderThatCannotBeMadeIsReported)
{
    // A file where the folder should be: no folder can be made there, whoever runs the test.
    test::writeFile(m_dir.path(), QStringLiteral("MailTemplates"), "a file");
    QString error;
    EXPECT_FALSE(writeNewXmlFile(folder(), QStringLiteral("order.xml"), "<MAIL/>", {}, &error));
    EXPECT_TRUE(error.contains(folder())) << error.toStdString();
    EXPECT_EQ(test::readBytes(folder()), "a file");
}

}  // namespace
}  // namespace qmx
