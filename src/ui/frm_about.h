#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QLabel;

namespace qmx {

// Opens a web address or a program through the shell.
using ShellOpen = std::function<void(const QString& target)>;

// The about window: title, copyright, support contact and links, and the system information
// program. Built and shown by TQuillbayAboutBox.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(ShellOpen open, QWidget* parent = nullptr);

    // Copied in before showing.
    bool bAppendVersion = false;
    QString sShortName;
    QString versionString;
    bool bAllowUpdate = false;
    QString fsWebSiteURL;
    QString fsSupportURL;
    QString fsAddrLine1;
    QString fsAddrLine2;
    QString fsAddrLine3;
    QString fsAddrLine4;

    void setTitle(const QString& title);
    // The path of the system information program; empty when it is not registered.
    static QString Get_MSInfo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Wide enough for the legal notice to wrap to a few lines.
    static constexpr int kMinimumWidth = 380;
    // Sized so that every text, wrapped ones included, shows whole.
    void fitToTexts();

    ShellOpen m_open;
    QLabel* m_title;
    QLabel* m_address;
};

// Fills and shows the about window; the main window holds one and sets it before each showing.
class TQuillbayAboutBox {
public:
    explicit TQuillbayAboutBox(ShellOpen open) : m_open(std::move(open)) {}

    QString ApplicationName;
    QString ApplicationNameWithVersion;
    QString ShortApplicationName;
    bool AllowUpdateVersionCheck = false;
    bool AutoVersionMode = true;

    void SetSupportURL(const QString& value) { m_supportURL = value; }
    void SetWebSiteURL(const QString& value) { m_webSiteURL = value; }
    void SetDealerAddressLine1(const QString& value) { m_addressLines[0] = value; }
    void SetDealerAddressLine2(const QString& value) { m_addressLines[1] = value; }
    void SetDealerAddressLine3(const QString& value) { m_addressLines[2] = value; }
    void SetDealerAddressLine4(const QString& value) { m_addressLines[3] = value; }
    // The running program's version ("1.2.3 Build 4"); empty when it has none.
    void setApplicationVersion(const QString& version) { m_version = version; }
    QString GetApplicationVersion() const { return m_version; }

    // Builds the window, shows it modally and frees it.
    void Show(QWidget* owner = nullptr);
    // The window filled as Show shows it, for the caller to show.
    std::unique_ptr<TfrmAbout> build(QWidget* owner) const;

private:
    ShellOpen m_open;
    QString m_supportURL;
    QString m_webSiteURL;
    QString m_addressLines[4];
    QString m_version;
};

}  // namespace qmx
