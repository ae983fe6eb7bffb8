/*
 * Shows two progress bars and a start button, and on a click hands the collected picture folders
 * and the active picture names to an ImageArchiver, then reports its counts. initialize must run
 * before the click, since it fills the folder list that Button1Click passes on and that sets the
 * length of the overall bar. Database access, folder choice and messages come in through Sources
 * and Prompts. Once the archiver has returned, the dialog closes as accepted, even if no orphan
 * list is saved.
 */
#include "ui/frm_image_archiver.h"

#include "platform/prompts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmImageArchiver::TfrmImageArchiver(Prompts& prompts, Sources sources, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_sources(std::move(sources))
{
    setWindowTitle(QStringLiteral("Quillmart Image Archiver"));
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(QStringLiteral(
        "The Image Archiver will move unused images (or Images relating to inactive items) in to an archive "
        "directory. The archival process can be reversed by moving the files back in to place. To begin the "
        "archive process click the button below - note that for large installs this process can take some time."));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    layout->addWidget(new QLabel(QStringLiteral("Current Directory Progress:")));
    m_currentProgress = new QProgressBar;
    m_currentProgress->setObjectName(QStringLiteral("pbCurrent"));
    layout->addWidget(m_currentProgress);
    layout->addWidget(new QLabel(QStringLiteral("Overall Progress:")));
    m_overallProgress = new QProgressBar;
    m_overallProgress->setObjectName(QStringLiteral("pbOverall"));
    layout->addWidget(m_overallProgress);
    auto* start = new QPushButton(QStringLiteral("Start Archiving"));
    start->setObjectName(QStringLiteral("Button1"));
    layout->addWidget(start);
    connect(start, &QPushButton::clicked, this, &TfrmImageArchiver::Button1Click);
}

bool TfrmImageArchiver::initialize(const QDomElement& imageTable, const ImageDirectoryResolver& directories)
{
    m_directories = collectArchiveDirectories(imageTable, directories);
    return !m_directories.isEmpty();
}

void TfrmImageArchiver::Button1Click()
{
    // Asked first because activeImages reads the database and may raise. On this path the dialog
    // stays open with its bars untouched, so the user can click again.
    if (!m_sources.connected()) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Error"),
                          QStringLiteral("Before continuing please ensure the database is configured and you have "
                                         "selected your RMS picture directory path"));
        return;
    }
    // With no active names the range below becomes 0 to 1, because QProgressBar shows a range of 0
    // to 0 as a busy bar without an end.
    const QStringList activeImages = m_sources.activeImages();
    // The bar of the current folder runs to the number of active pictures, as a measure of
    // the work; a folder with more entries holds it at its end.
    m_currentProgress->setRange(0, std::max(1, int(activeImages.size())));
    m_currentProgress->setValue(0);
    m_overallProgress->setRange(0, int(m_directories.size()));
    m_overallProgress->setValue(0);
    const ImageArchiver archiver([this](int current, int overall) {
        // QProgressBar ignores a value beyond its maximum, so the count is cut first: with 3
        // active names the range is 0 to 3, and a count of 5 is shown as 3.
        m_currentProgress->setValue(std::min(current, m_currentProgress->maximum()));
        m_overallProgress->setValue(overall);
    });
    const ImageArchiveResult result = archiver.archive(m_directories, activeImages);
    // The last count reported may lie below the maximum, such as 4 of 10, so both bars are filled
    // by hand.
    m_currentProgress->setValue(m_currentProgress->maximum());
    m_overallProgress->setValue(m_overallProgress->maximum());

    m_prompts.message(PromptKind::Information, QStringLiteral("Operation Complete"),
                      QStringLiteral("Operation Completed:\n\n%1 active images\n%2 images archived\n%3 orphaned. ")
                          .arg(result.active)
                          .arg(result.archived)
                          .arg(result.orphans.size()));
    if (!result.orphans.isEmpty()) {
        // An empty folder name means that nothing was chosen, and the list is then not written.
        const QString folder = m_sources.browseFolder(QStringLiteral("Select directory where to save orphanlist"));
        if (!folder.isEmpty() && !writeOrphanList(folder, result.orphans))
            m_prompts.message(PromptKind::Error, QStringLiteral("Error"),
                              QStringLiteral("Unable to write the orphan list to %1").arg(folder));
    }
    accept();
}

}  // namespace qmx
