#pragma once

#include "foundation/log_types.h"
#include "sync/quillmart_download.h"
#include "sync/support_upload.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;

namespace qmx {

class Prompts;

// "Quillmart Diagnostic Data Submission": posts one file to the support portal and shows
// its progress. Interactive, it is shown modally and ends with OK on success, Cancel
// otherwise, after telling the user. Silent, it stays hidden, logs the outcome and frees
// itself when the request is done.
// It also downloads one file with its progress ("Downloading updates, please wait ..."), shown
// modally; it ends with OK when the file was replaced, Cancel otherwise, without a box (the
// caller knows what the file was for).
class TfrmSupportUploader : public QDialog {
    Q_OBJECT
public:
    TfrmSupportUploader(SupportPortalSettings settings, Prompts& prompts, TQuillLogFunction log,
                        QWidget* parent = nullptr);
    ~TfrmSupportUploader() override;

    // The store the upload is for: its domain (supportStoreDomain), the authorisation code
    // computed from it, and the edition code.
    void setUploadTarget(const QString& storeAddress, const QString& edition);
    void setSilentMode(bool silent) { bSilentMode = silent; }
    // Where the debug lines go; unset, they are dropped.
    void setDebugLog(std::function<void(const QString& line)> debugLog) { m_debugLog = std::move(debugLog); }

    // Starts posting the file, to be deleted after a successful upload when asked. False
    // when the file cannot be read; the user (or, silent, the log) has been told and nothing
    // was sent.
    bool DoUploadFile(const QString& file, bool bDeleteFile);
    // Starts downloading the URL into the file (see QuillmartDownload), the content taken only
    // when it passes the check. An address that cannot be requested writes the debug line
    // "ERROR during DoDownloadFile: " + the reason and raises QmxException with that text.
    void DoDownloadFile(const QString& URL, const QString& file, ContentCheck check = {});
    // Why the last download failed; empty after a successful one.
    QString downloadError() const { return m_downloadError; }
    void Status(const QString& text);
    QString statusText() const;
    int progressValue() const;
    int progressMaximum() const;

Q_SIGNALS:
    void statusChanged(const QString& text);

private:
    void posterSendData(qint64 sent, qint64 total);
    void posterSendEnd();
    void posterRequestDone(const SupportUploadResult& result);
    void posterReceiveData(qint64 received, qint64 total);
    void posterDownloadDone(const QuillmartDownloadResult& result);
    void showProgress(qint64 done, qint64 total);
    // Silent: logs the outcome and frees the window. Otherwise tells the user and ends.
    void report(bool success, const QString& detail);

    SupportPortalSettings m_settings;
    Prompts& m_prompts;
    TQuillLogFunction m_log;
    std::function<void(const QString& line)> m_debugLog;
    SupportUpload* POSTER = nullptr;
    QuillmartDownload* m_download = nullptr;
    QString fWebStoreDomain;
    QString m_uploadAuthCode;
    QString sUploadEdition;
    QString DiagnosticFilepath;
    bool DeleteFileAfterUpload = false;
    QString m_downloadError;
    bool bSilentMode = false;
    QLabel* m_fileNameCaption;
    QLabel* m_fileName;
    QLabel* m_status;
    QProgressBar* m_progress;
};

}  // namespace qmx
