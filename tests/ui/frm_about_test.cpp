// The about window driven offscreen: version in the title, contact texts, links and the
// system information button.
#include "ui/frm_about.h"

#include "platform/registry.h"
#include "support/clipped_texts.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The opener passed to aboutBox records each target in `opened` instead of launching it, so the
// tests compare addresses and program paths as plain strings.
class AboutBoxTest : public ::testing::Test {
protected:
    TQuillbayAboutBox aboutBox{[this](const QString& target) { opened.append(target); }};
    QStringList opened;

    // The texts must be set on aboutBox before this call, since the window is built from them
    // here. The caller owns the window and must keep it alive while it reads labels.
    std::unique_ptr<TfrmAbout> shown()
    {
        std::unique_ptr<TfrmAbout> window = aboutBox.build(nullptr);
        window->show();
        return window;
    }
    // The name must be that of an existing QLabel: the lookup result is used without a null check.
    static QString label(TfrmAbout& window, const char* name)
    {
        return window.findChild<QLabel*>(QLatin1String(name))->text();
    }
    // Emitting the signal directly needs no mouse position or rendered link. The "#" plays no part
    // in the result: the expected targets come from the URLs set on aboutBox.
    static void clickLink(TfrmAbout& window, const char* name)
    {
        auto* link = window.findChild<QLabel*>(QLatin1String(name));
        Q_EMIT link->linkActivated(QStringLiteral("#"));
    }
};

TEST_F(AboutBoxTest, ShowsTheVersionAndTheContactTexts)
{
    aboutBox.ApplicationName = QStringLiteral("Qmx Sync");
    aboutBox.ApplicationNameWithVersion = QStringLiteral("Qmx Sync");
    aboutBox.setApplicationVersion(QStringLiteral("1.2.3 Build 4"));
    aboutBox.SetSupportURL(QStringLiteral("support.example.com"));
    aboutBox.SetWebSiteURL(QStringLiteral("www.example.com"));
    aboutBox.SetDealerAddressLine1(QStringLiteral("Shop Dealer"));
    aboutBox.SetDealerAddressLine2(QStringLiteral("1 High Street"));
    aboutBox.SetDealerAddressLine3(QStringLiteral("Town"));
    aboutBox.SetDealerAddressLine4(QStringLiteral("AB1 2CD"));
    auto window = shown();

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Qmx Sync"));
    EXPECT_EQ(label(*window, "lblTitle"), QStringLiteral("Qmx Sync v1.2.3 Build 4"));
    EXPECT_EQ(label(*window, "lblAddress"), QStringLiteral("Shop Dealer\n\r1 High Street\n\rTown\n\rAB1 2CD"));
    EXPECT_TRUE(label(*window, "lblCopyright").contains(QDate::currentDate().toString(QStringLiteral("yyyy"))));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The window is already on screen, so false here means the label itself is hidden; before
    // show() every child would report false.
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("lnkUpdate"))->isVisible());

    clickLink(*window, "lnkSupport");
    clickLink(*window, "lnkWebSite");
    EXPECT_EQ(opened, (QStringList{QStringLiteral("http://support.example.com"), QStringLiteral("http://www.example.com")}));
}

// Every text of the window can be read whole, the legal notice among them.
TEST_F(AboutBoxTest, NoTextIsCutOrOverlapped)
{
    aboutBox.ApplicationNameWithVersion = QStringLiteral("Qmx Sync (DEBUG BUILD) - RMS Edition");
    aboutBox.setApplicationVersion(QStringLiteral("1.0.0 Build 1"));
    aboutBox.SetDealerAddressLine1(QStringLiteral("Shop Dealer"));
    aboutBox.SetDealerAddressLine2(QStringLiteral("1 High Street"));
    auto window = shown();
    // Pending layout events have to run before the geometry of the labels is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(test::clippedTexts(*window), QStringList());
}

TEST_F(AboutBoxTest, WithoutContactTextsOrVersionTheLinksOpenTheBareScheme)
{
    aboutBox.ApplicationNameWithVersion = QStringLiteral("Qmx Sync");
    auto window = shown();
    EXPECT_EQ(label(*window, "lblTitle"), QStringLiteral("Qmx Sync v"));
    // Four empty address lines still leave the three "\n\r" separators between them.
    EXPECT_EQ(label(*window, "lblAddress"), QStringLiteral("\n\r\n\r\n\r"));
    clickLink(*window, "lnkSupport");
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://")});
}

TEST_F(AboutBoxTest, SystemInfoStartsTheRegisteredProgramAndCloses)
{
    QTemporaryDir machine(test::testHome() + QStringLiteral("/about-XXXXXX"));
    // The path applies to QSettings objects made afterwards, so it is set before the registry
    // value is written. The temporary directory has to outlive the click that follows.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machine.path());
    ASSERT_TRUE(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Microsoft\\Shared Tools\\MSInfo"))
                    .writeString(QStringLiteral("Path"), QStringLiteral("/opt/msinfo32")));
    auto window = shown();
    // click() runs the connected handler before it returns, so the recorded path and the closed
    // window can be checked straight away.
    window->findChild<QPushButton*>(QStringLiteral("btnSystemInfo"))->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("/opt/msinfo32")});
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace qmx
