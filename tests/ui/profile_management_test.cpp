/*
 * Runs deleting, adding and choosing profiles against real files in a temporary settings folder,
 * with the user's replies scripted. Each test starts from the same three profiles with ShopA
 * current, and calls management() for an object wired to the fixture's list, ini file and prompts.
 * That object's load callback notes the name in loads and switches the current profile, so a test
 * can tell a reported choice from a real load. Results are read back from the folder, the saved
 * list and the recorded prompts. The prompts are shared by the calls within a test, so loops clear
 * the records before each round.
 */
#include "ui/profile_management.h"

#include "common/xml_ini_file.h"
#include "config/profile_document_store.h"
#include "config/webstore_profiles.h"
#include "foundation/crypto.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "ui/frm_profile_manager.h"
#include "ui/frm_select_profile.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Everything in the folder, links too, but the backups of the profile list.
QStringList entries(const QString& folder)
{
    // QDir::System makes links with a missing target show up too, which a plain listing leaves
    // out. Sorting by name is case sensitive, so "ShopB" comes before "config.xml" in the expected
    // lists. A folder that does not exist gives an empty list.
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1String("Profiles.BAK-")); });
    return names;
}

// A settings folder inside the test's HOME, so that the trash is the one of the same file
// system, with real profile documents and config.xml; the profile loader's part is played
// by the profile list itself.
class ProfileManagementTest : public ::testing::Test {
protected:
    // The files have to exist before the profile list is initialized from them, and ShopA is made
    // current last, when the list knows it.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The trailing slash matters: paths are built by plain joining, as in m_global + "ShopA".
        m_global = m_home.filePath(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
        test::writeFile(m_global, QStringLiteral("Profiles.XML"),
                        "<PROFILES CURRENT=\"ShopA\"><PROFILE NAME=\"Default\"/><PROFILE NAME=\"ShopA\"/>"
                        "<PROFILE NAME=\"ShopB\"/></PROFILES>");
        for (const char* name : {"Default", "ShopA", "ShopB"})
            test::writeFile(m_global + QString::fromLatin1(name), QStringLiteral("Tables.XML"), "<TABLES/>");
        m_ini = std::make_unique<TXMLIniFile>(m_global + QStringLiteral("config.xml"));
        // Default gets no value here. ShopA and ShopB both do, so a deletion can be seen to take
        // one value and leave the other.
        for (const char* name : {"ShopA", "ShopB"})
            m_ini->WriteString(QStringLiteral("Profiles"), QString::fromLatin1(name), QStringLiteral("old"));
        ASSERT_TRUE(m_ini->Save());
        m_profiles = std::make_unique<WebstoreProfiles>(m_store, *m_ini, m_crypto, TQuillLogFunction(),
                                                        DebugLineFunction());
        m_profiles->initializeWebstoreSyncProfiles();
        m_profiles->makeCurrentSyncProfile(QStringLiteral("ShopA"));
    }

    // Every call builds a new object, but the list, ini file, prompts and loads live in the
    // fixture, so a later call sees what an earlier one did. The callbacks capture the fixture and
    // must not outlive it.
    ProfileManagement management()
    {
        ProfileLoading loading;
        loading.addProfile = [this](const QString& name) { return m_profiles->addWebstoreSyncProfile(name); };
        loading.loadProfile = [this](const QString& name) {
            loads.append(name);
            m_profiles->makeCurrentSyncProfile(name);
        };
        return ProfileManagement(*m_profiles, *m_ini, prompts, std::move(loading));
    }

    // The freedesktop trash of the user's data folder, where trashed files keep their names if
    // these are free.
    QString trashFiles() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    }
    // An unreadable file gives an empty array, so a check that a name is absent needs a partner
    // check that another name is present.
    QByteArray savedList() const
    {
        QFile file(m_global + QStringLiteral("Profiles.XML"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first because m_store's initializer already asks it for a path. Members are
    // destroyed in reverse, so the folder goes after everything that was given a path in it.
    QTemporaryDir m_home{QDir(test::testHome()).filePath(QStringLiteral("profiles-XXXXXX"))};
    QString m_global;
    ProfileDocumentStore m_store{m_home.filePath(QStringLiteral("Qmx Sync")), {}, {}};
    std::unique_ptr<TXMLIniFile> m_ini;
    TQuillmartCrypto m_crypto{QStringLiteral("profile management test key")};
    std::unique_ptr<WebstoreProfiles> m_profiles;
    // Replies to questions and answers to name requests are set by the test; questions, asked and
    // shown record what the code under test put to the user.
    test::RecordingPrompts prompts;
    QStringList loads;
};

TEST_F(ProfileManagementTest, DeletingTheLoadedProfileLoadsDefaultFirstAndRemovesOnlyItsOwnTraces)
{
    // A filled Images folder gives the deletion a second folder to move to the trash, beside the
    // profile's own.
    test::writeFile(m_global + QStringLiteral("ShopA/Images"), QStringLiteral("1.jpg"), "jpeg");
    prompts.replies = {PromptAnswer::Yes};
    EXPECT_TRUE(management().deleteProfile(QStringLiteral("ShopA")));

    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Confirm Delete Profile"));
    EXPECT_EQ(prompts.questions[0].text, QStringLiteral("Are you sure you wish to delete the profile named 'ShopA'?"
                                                        "\n\nThis operation cannot be reversed!"));
    // ShopA was current, so Default has to take its place, and exactly one load is expected.
    EXPECT_EQ(loads, QStringList{QStringLiteral("Default")});
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The whole folder is compared, so a leftover of ShopA and a loss elsewhere both fail.
    EXPECT_EQ(entries(m_global), (QStringList{"Default", "Profiles.XML", "ShopB", "config.xml"}))
        << entries(m_global).join(u',').toStdString();
    // Both folders can be brought back from the trash.
    EXPECT_TRUE(entries(trashFiles()).contains(QStringLiteral("Images")));
    EXPECT_TRUE(entries(trashFiles()).contains(QStringLiteral("ShopA")));
    EXPECT_TRUE(m_profiles->getWebstoreSyncProfileElementByName(QStringLiteral("ShopA")).isNull());
    EXPECT_FALSE(savedList().contains("ShopA"));
    EXPECT_TRUE(savedList().contains("ShopB"));
    EXPECT_FALSE(m_ini->ValueExists(QStringLiteral("Profiles"), QStringLiteral("ShopA")));
    EXPECT_TRUE(m_ini->ValueExists(QStringLiteral("Profiles"), QStringLiteral("ShopB")));
}

TEST_F(ProfileManagementTest, NoAnswerAndTheDefaultProfileDeleteNothing)
{
    // The three spellings of Default show that the guard ignores case. They are refused with an
    // error before any question, while ShopB gets the question.
    const struct {
        const char* name;
        bool asked;
    } cases[] = {{"ShopB", true}, {"Default", false}, {"DEFAULT", false}, {"default", false}};
    const QStringList before = entries(m_global);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.questions.clear();
        prompts.shown.clear();
        // No reply is scripted, so for ShopB this is the path where the question is not answered
        // with Yes.
        EXPECT_FALSE(management().deleteProfile(QString::fromLatin1(c.name)));
        EXPECT_EQ(prompts.questions.size(), c.asked ? 1 : 0);
        if (!c.asked) {
            ASSERT_EQ(prompts.shown.size(), 1);
            EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
            EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Error Deleting Profile"));
            EXPECT_EQ(prompts.shown[0].text, QStringLiteral("You cannot delete the default profile!"));
        }
    }
    // Checked once after the loop, so it covers all four attempts together.
    EXPECT_EQ(entries(m_global), before);
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 3);
    EXPECT_TRUE(loads.isEmpty());
}

TEST_F(ProfileManagementTest, AQuoteInTheNameIsDoubledInTheQuestion)
{
    // Added straight through the list, so the one question recorded comes from the deletion.
    m_profiles->addWebstoreSyncProfile(QStringLiteral("Bob's Shop"));
    EXPECT_FALSE(management().deleteProfile(QStringLiteral("Bob's Shop")));
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("'Bob''s Shop'?")));
}

// Links are removed as links: what they point at keeps every file.
TEST_F(ProfileManagementTest, DeletingNeverReachesThroughALink)
{
    QTemporaryDir outside;
    const QString precious = test::writeFile(outside.path(), QStringLiteral("precious.txt"), "keep");
    test::writeFile(outside.path() + QStringLiteral("/Images"), QStringLiteral("1.jpg"), "keep");
    // ShopA's folder is a link; ShopB's folder holds links to a folder and to a file.
    QDir(m_global + QStringLiteral("ShopA")).removeRecursively();
    // QFile::link does not replace an existing entry, which is why the real ShopA folder is
    // removed first.
    ASSERT_TRUE(QFile::link(outside.path(), m_global + QStringLiteral("ShopA")));
    ASSERT_TRUE(QFile::link(outside.path(), m_global + QStringLiteral("ShopB/Images")));
    ASSERT_TRUE(QFile::link(precious, m_global + QStringLiteral("ShopB/notes.txt")));

    // One Yes for each deletion. ShopA is the case where the profile folder itself is a link,
    // ShopB the one where links lie inside a real folder.
    prompts.replies = {PromptAnswer::Yes, PromptAnswer::Yes};
    EXPECT_TRUE(management().deleteProfile(QStringLiteral("ShopA")));
    EXPECT_TRUE(management().deleteProfile(QStringLiteral("ShopB")));

    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(entries(m_global), (QStringList{"Default", "Profiles.XML", "config.xml"}));
    EXPECT_EQ(entries(outside.path()), (QStringList{"Images", "precious.txt"}));
    EXPECT_EQ(entries(outside.path() + QStringLiteral("/Images")), QStringList{"1.jpg"});
}

TEST_F(ProfileManagementTest, ANameThatCannotNameAFolderIsRefusedWithNothingCreated)
{
    const QStringList before = entries(m_global);
    const QByteArray list = savedList();
    // Two paths with a separator, the parent folder, a null name, blanks alone, and 300
    // characters, more than the 255 that common file systems allow for one name.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".."), QString(),
                                QStringLiteral("   "), QString(300, QLatin1Char('n'))}) {
        SCOPED_TRACE(name.left(20).toStdString());
        prompts.shown.clear();
        prompts.answers = {name};
        EXPECT_TRUE(management().askForNewProfile().isNull());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Add WebStore Profile"));
        EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("cannot name a profile folder")));
        // Holds for the 300 character name as well, so the message cannot repeat it in full.
        EXPECT_LT(prompts.shown[0].text.size(), 250);
    }
    EXPECT_EQ(entries(m_global), before);
    // Looks one level above the settings folder, where "../x" would have ended up.
    EXPECT_EQ(entries(m_home.filePath(QString())), QStringList{"Qmx Sync"});
    EXPECT_EQ(savedList(), list);
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 3);
}

TEST_F(ProfileManagementTest, ANewProfileIsAddedUnderItsNameWithoutBlanksAndAskedFor)
{
    // The first answer has blanks at both ends, which are dropped while the inner one stays. The
    // second, nullopt, stands for a cancelled input.
    prompts.answers = {QStringLiteral(" Shop C "), std::nullopt};
    const QDomElement added = management().askForNewProfile();
    ASSERT_FALSE(added.isNull());
    EXPECT_EQ(WebstoreProfiles::profileName(added), QStringLiteral("Shop C"));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].caption, QStringLiteral("Add WebStore Profile"));
    EXPECT_EQ(prompts.asked[0].label, QStringLiteral("Enter Profile Name:"));
    EXPECT_TRUE(savedList().contains("NAME=\"Shop C\""));
    // Not loaded.
    EXPECT_TRUE(loads.isEmpty());

    // Cancelling gives a null element without an error message, unlike a refused name. The count
    // of 4 is the three from SetUp plus Shop C.
    EXPECT_TRUE(management().askForNewProfile().isNull());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 4);
}

TEST_F(ProfileManagementTest, ADoubleClickOnARowClosesTheManagerToLoadIt)
{
    ProfileManagement actions = management();
    TfrmProfileManager manager(actions, *m_profiles);
    auto* list = manager.findChild<QTreeWidget*>(QStringLiteral("lstProfiles"));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Bold marks the current profile, so exactly one row is expected.
    QStringList bold;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->font(0).bold())
            bold.append(list->topLevelItem(i)->text(0));
    }
    EXPECT_EQ(bold, QStringList{"ShopA"});
    auto* load = manager.findChild<QPushButton*>(QStringLiteral("btnSwitchprofile"));
    auto* remove = manager.findChild<QPushButton*>(QStringLiteral("btnDeleteProfile"));
    EXPECT_FALSE(load->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // Has to be set up before exec(), which blocks until the dialog closes. The handler works on
    // the dialog while it is open.
    test::answerNextDialog<TfrmProfileManager>([&](TfrmProfileManager& shown) {
        QTreeWidgetItem* row = list->topLevelItem(2);
        list->setCurrentItem(row);
        EXPECT_TRUE(load->isEnabled());
        EXPECT_TRUE(remove->isEnabled());
        Q_EMIT list->itemDoubleClicked(row, 0);
        EXPECT_FALSE(shown.isVisible());
    });
    EXPECT_EQ(manager.exec(), TfrmProfileManager::LoadSelectedProfile);
    EXPECT_EQ(manager.selectedProfileName(), QStringLiteral("ShopB"));
    // The manager just reports the choice through its result code and selected name; loading is
    // left to the caller.
    EXPECT_TRUE(loads.isEmpty());
}

// The import's profile choice: a cancelled name keeps the choice open, with OK enabled.
TEST_F(ProfileManagementTest, TheProfileChoiceStaysOpenUntilAProfileIsChosenOrCreated)
{
    ProfileManagement actions = management();
    TfrmSelectProfile choice(actions);
    choice.addProfile(QStringLiteral("ShopA"), m_profiles->getWebstoreSyncProfileElementByName(QStringLiteral("ShopA")));
    // The null element marks the entry that asks for a new name instead of standing for an
    // existing profile.
    choice.addProfile(QStringLiteral("Create New Profile"), QDomElement());
    const QList<QRadioButton*> entries = choice.findChildren<QRadioButton*>();
    ASSERT_EQ(entries.size(), 2);
    auto* ok = choice.findChild<QPushButton*>(QStringLiteral("btnOK"));

    test::answerNextDialog<TfrmSelectProfile>([&](TfrmSelectProfile& shown) {
        EXPECT_FALSE(ok->isEnabled());
        QTest::mouseClick(entries[1], Qt::LeftButton);
        // The name request is cancelled, so OK on the create entry must not close the dialog. The
        // second round picks ShopA, which needs no name and is accepted.
        prompts.answers = {std::nullopt};
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(entries[0], Qt::LeftButton);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(choice.exec(), QDialog::Accepted);
    // QDomElement compares by node, so this is the very element of the list and not one with equal
    // content.
    EXPECT_EQ(choice.SelectedProfile(), m_profiles->getWebstoreSyncProfileElementByName(QStringLiteral("ShopA")));
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 3);
}

}  // namespace
}  // namespace qmx
