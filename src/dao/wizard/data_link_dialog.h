#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace qmx {

// Edits a raw connection string: the advanced configuration for providers the wizard does
// not build strings for.
class DataLinkDialog : public QDialog {
    Q_OBJECT
public:
    explicit DataLinkDialog(const QString& connectionString, QWidget* parent = nullptr);

    // The edited text on one line, without blanks at either end.
    QString connectionString() const;

private:
    QPlainTextEdit* m_text;
};

}  // namespace qmx
