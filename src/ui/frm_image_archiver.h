#pragma once

#include "images/image_archiver.h"

#include <QDialog>
#include <functional>

class QProgressBar;

namespace qmx {

class Prompts;

// "Quillmart Image Archiver": moves the pictures no active POS item uses into an "Archived"
// folder beside them and lists the active items' pictures that are missing.
class TfrmImageArchiver : public QDialog {
    Q_OBJECT
public:
    struct Sources {
        // Whether the POS database is connected.
        std::function<bool()> connected;
        // The active items' picture names; raises what the database raises.
        std::function<QStringList()> activeImages;
        // The folder-browse dialog: the chosen folder, or empty.
        std::function<QString(const QString& title)> browseFolder;
    };

    TfrmImageArchiver(Prompts& prompts, Sources sources, QWidget* parent = nullptr);

    // Collects the picture folders of the table's image profiles (creating their archive
    // folders); false when there is none, and the window need not be shown.
    bool initialize(const QDomElement& imageTable, const ImageDirectoryResolver& directories);
    const QList<ArchiveDirectory>& Directories() const { return m_directories; }

    // "Start Archiving".
    void Button1Click();

private:
    Prompts& m_prompts;
    Sources m_sources;
    QList<ArchiveDirectory> m_directories;
    QProgressBar* m_currentProgress;
    QProgressBar* m_overallProgress;
};

}  // namespace qmx
