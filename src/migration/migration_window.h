#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace qmx {

// The migration's window: a header, the log list and a Finish button that stays disabled,
// since the run closes the window itself.
class MigrationWindow : public QWidget {
    Q_OBJECT
public:
    explicit MigrationWindow(QWidget* parent = nullptr);

    void setHeader(const QString& text);
    void AddLogLine(const QString& line);

private:
    QLabel* lblHeader;
    QListWidget* lstMigrationLog;
    QPushButton* btnFinish;
};

}  // namespace qmx
