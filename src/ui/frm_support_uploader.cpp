/*
 * Runs one upload or download through a transfer object and turns its signals into status text, a
 * progress bar and the dialog's result. For an upload, setUploadTarget comes before DoUploadFile,
 * because the request address is built from the values it stores. The two start methods only tell
 * whether the transfer could begin; its outcome arrives through a signal. An upload then ends in
 * report(), while a download closes the dialog itself and leaves the reason for a failure in
 * m_downloadError.
 */
#include "ui/frm_support_uploader.h"

#include "platform/exception.h"
#include "platform/prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

namespace qmx {
namespace {

const QString kCaption = QStringLiteral("Submission Status");

}  // namespace

TfrmSupportUploader::TfrmSupportUploader(SupportPortalSettings settings, Prompts& prompts, TQuillLogFunction log,
                                         QWidget* parent)
    : QDialog(parent),
      m_settings(std::move(settings)),
      m_prompts(prompts),
      m_log(std::move(log)),
      m_fileNameCaption(new QLabel(QStringLiteral("Filename:"), this)),
      m_fileName(new QLabel(this)),
      m_status(new QLabel(this)),
      m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("frmSupportUploader"));
    setWindowTitle(QStringLiteral("Quillmart Diagnostic Data Submission"));
    m_fileNameCaption->setObjectName(QStringLiteral("lblFilename"));
    m_fileName->setObjectName(QStringLiteral("lblFilenameValue"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_fileNameCaption, 0, 0);
    layout->addWidget(m_fileName, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Status:"), this), 1, 0);
    layout->addWidget(m_status, 1, 1);
    layout->addWidget(m_progress, 2, 0, 1, 2);
    // The bar starts empty at 0 of 1; a range of 0 to 0 would show it as a busy indicator.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    resize(420, 110);
}

TfrmSupportUploader::~TfrmSupportUploader() = default;

void TfrmSupportUploader::setUploadTarget(const QString& storeAddress, const QString& edition)
{
    fWebStoreDomain = supportStoreDomain(storeAddress);
    // The code is computed from the domain, so the domain has to be set on the line before.
    m_uploadAuthCode = supportAuthCode(m_settings.authText, fWebStoreDomain);
    sUploadEdition = edition;
}

bool TfrmSupportUploader::DoUploadFile(const QString& file, bool bDeleteFile)
{
    DiagnosticFilepath = file;
    DeleteFileAfterUpload = bDeleteFile;
    m_fileName->setText(QFileInfo(file).fileName());
    // Deleting the previous upload also drops its connections, so no late signal from it can reach
    // this window. Deleting null on the first call does nothing.
    delete POSTER;
    POSTER = new SupportUpload(m_settings, this);
    // The signals are connected before start(), so nothing emitted early is lost.
    connect(POSTER, &SupportUpload::dataSent, this, &TfrmSupportUploader::posterSendData);
    connect(POSTER, &SupportUpload::sendEnded, this, &TfrmSupportUploader::posterSendEnd);
    connect(POSTER, &SupportUpload::requestDone, this, &TfrmSupportUploader::posterRequestDone);
    QString error;
    if (!POSTER->start(supportUploadUrl(m_settings, fWebStoreDomain, sUploadEdition, m_uploadAuthCode), file, &error)) {
        Status(QStringLiteral("Submission was not successful"));
        // In silent mode report() schedules this window for deletion, so after a false result the
        // caller must not keep using it.
        report(false, error);
        return false;
    }
    return true;
}

void TfrmSupportUploader::DoDownloadFile(const QString& URL, const QString& file, ContentCheck check)
{
    m_fileNameCaption->hide();
    m_fileName->hide();
    setWindowTitle(QStringLiteral("Downloading updates, please wait ..."));
    // An earlier failure must not be read as the reason for this download.
    m_downloadError.clear();
    delete m_download;
    m_download = new QuillmartDownload(QuillmartDownloadSettings::fromPortal(m_settings), this);
    connect(m_download, &QuillmartDownload::dataReceived, this, &TfrmSupportUploader::posterReceiveData);
    connect(m_download, &QuillmartDownload::requestDone, this, &TfrmSupportUploader::posterDownloadDone);
    QString error;
    // A failed start throws instead of closing the dialog, and no box is shown. The reason is
    // stored first, so downloadError() has it too.
    if (!m_download->start(URL, file, std::move(check), &error)) {
        m_downloadError = error;
        // Calling an unset std::function would throw bad_function_call and hide the real error.
        if (m_debugLog)
            m_debugLog(QStringLiteral("ERROR during DoDownloadFile: ") + error);
        throw QmxException(error);
    }
}

void TfrmSupportUploader::Status(const QString& text)
{
    m_status->setText(text);
    // The label is set first, so a listener that calls statusText() gets the new text.
    Q_EMIT statusChanged(text);
}

QString TfrmSupportUploader::statusText() const
{
    return m_status->text();
}

int TfrmSupportUploader::progressValue() const
{
    return m_progress->value();
}

int TfrmSupportUploader::progressMaximum() const
{
    return m_progress->maximum();
}

void TfrmSupportUploader::showProgress(qint64 done, qint64 total)
{
    // The bar counts kilobytes, so a file over 2 GB still fits its int range.
    const auto kilobytes = [](qint64 bytes) { return static_cast<int>((bytes + 1023) / 1024); };
    // Sizes are rounded up: 1 byte and 1024 bytes both count as 1, 1025 bytes as 2, so a file with
    // content never gives a maximum of 0. The maximum is set before the value because the bar
    // ignores a value outside its range: 3 would be dropped while the maximum is still 1.
    m_progress->setMaximum(kilobytes(total));
    m_progress->setValue(kilobytes(done));
}

void TfrmSupportUploader::posterSendData(qint64 sent, qint64 total)
{
    showProgress(sent, total);
    Status(QStringLiteral("Uploading %1 of %2 bytes").arg(sent).arg(total));
}

void TfrmSupportUploader::posterSendEnd()
{
    Status(QStringLiteral("Awaiting response...!"));
}

void TfrmSupportUploader::posterRequestDone(const SupportUploadResult& result)
{
    // Only a confirmed upload is called successful: a refusal is no success for the user.
    Status(QStringLiteral("Submission was ")
           + (result.success ? QStringLiteral("successful, thank you!") : QStringLiteral("not successful")));
    // A failed upload keeps the package, so it can be sent again or by other means.
    if (result.success && DeleteFileAfterUpload)
        QFile::remove(DiagnosticFilepath);
    // This comes last because report() ends the window. The detail is used for failures only,
    // hence the empty text on success.
    report(result.success,
           result.success ? QString()
                          : QStringLiteral("Error code was: %1 (%2)").arg(result.errorCode).arg(result.reason));
}

void TfrmSupportUploader::posterReceiveData(qint64 received, qint64 total)
{
    // Without an announced length the bar waits for one.
    if (total > 0)
        showProgress(received, total);
}

void TfrmSupportUploader::posterDownloadDone(const QuillmartDownloadResult& result)
{
    // Only a file that was replaced counts as successful: an error page is no update.
    Status(QStringLiteral("Download ")
           + (result.success ? QStringLiteral("successful, thank you!") : QStringLiteral("not successful")));
    // The reason is stored before the dialog closes, so a caller returning from the modal call can
    // read it at once.
    m_downloadError = result.error;
    if (result.success)
        accept();
    else
        reject();
}

// Both upload outcomes come through here, as does an upload that could not start.
void TfrmSupportUploader::report(bool success, const QString& detail)
{
    if (bSilentMode) {
        // The + binds tighter than the ?:, so the detail is added to the failure text only. The
        // log function is called unchecked and must be set for silent use.
        m_log(success ? QStringLiteral("Diagnostic data was submitted to Quillmart support")
                      : QStringLiteral("Diagnostic data could not be submitted to Quillmart support. ") + detail,
              success ? LogColor::Blue : LogColor::Red);
        // Deletion waits for the event loop because this can run inside a signal from the upload
        // object, a child of this window; deleting now would destroy the sender during its own
        // signal. A silent window must therefore be created with new.
        deleteLater();
        return;
    }
    if (success) {
        m_prompts.message(PromptKind::Information, kCaption,
                          QStringLiteral("Thanks! Diagnostic data was successfully submitted to Quillmart support."));
        // The dialog closes after the message call, so its result is set once the user has been
        // told.
        accept();
    } else {
        m_prompts.message(PromptKind::Error, kCaption,
                          QStringLiteral("Submission FAILED! Check your WebStore URL and try again.\n\n") + detail);
        reject();
    }
}

}  // namespace qmx
