#pragma once

#include "foundation/log_types.h"
#include "sync/support_upload.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qmx {

class Prompts;

// "Quillmart Diagnostic Data Submission": posts one file to the support portal and shows
// its progress. Interactive, it is shown modally and ends with OK on success, Cancel
// otherwise, after telling the user. Silent, it stays hidden, logs the outcome and frees
// itself when the request is done.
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

    // Starts posting the file, to be deleted after a successful upload when asked. False
    // when the file cannot be read; the user (or, silent, the log) has been told and nothing
    // was sent.
    bool DoUploadFile(const QString& file, bool bDeleteFile);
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
    // Silent: logs the outcome and frees the window. Otherwise tells the user and ends.
    void report(bool success, const QString& detail);

    SupportPortalSettings m_settings;
    Prompts& m_prompts;
    TQuillLogFunction m_log;
    SupportUpload* POSTER = nullptr;
    QString fWebStoreDomain;
    QString m_uploadAuthCode;
    QString sUploadEdition;
    QString DiagnosticFilepath;
    bool DeleteFileAfterUpload = false;
    bool bSilentMode = false;
    QLabel* m_fileName;
    QLabel* m_status;
    QProgressBar* m_progress;
};

}  // namespace qmx
