#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace qmx {

// One row of a list view as the list-view file stores it.
struct ListViewRow {
    int imageIndex = -1;
    QString caption;
    QStringList subItems;

    friend bool operator==(const ListViewRow&, const ListViewRow&) = default;
};

struct ListViewReadResult {
    enum class Status {
        Ok,
        Missing,          // no such file
        Unreadable,       // exists but could not be opened or read
        NotListViewFile,  // does not begin with "LVF"; rows is empty
        Damaged,          // rows holds every record up to the fault
    };
    Status status = Status::Ok;
    QList<ListViewRow> rows;
    // What went wrong, for every status but Ok.
    QString error;
};

// Reader and writer of the list-view file: "LVF", a 16-bit row count, then per row a 16-bit
// sub-item count, a 32-bit image index and the caption and sub-items as 16-bit length-prefixed
// texts in the ANSI code page; all integers little-endian.
class ListViewFile {
public:
    // The 16-bit fields cap what one file can hold.
    static constexpr qsizetype MaxRows = 0xFFFF;
    static constexpr qsizetype MaxSubItems = 0xFFFF;
    static constexpr qsizetype MaxTextBytes = 0xFFFF;

    // Writes the newest MaxRows rows (the last in list order) so that the count always matches
    // the records that follow; longer texts are cut to MaxTextBytes. False, with the device's
    // error in *error, when the device fails.
    static bool write(QIODevice& device, const QList<ListViewRow>& rows, QString* error = nullptr);
    // Creates or replaces the file atomically: on failure the old file stays as it was.
    static bool save(const QString& path, const QList<ListViewRow>& rows, QString* error = nullptr);

    // Reads up to the end of the device. Never trusts a stored count beyond the bytes present.
    static ListViewReadResult read(QIODevice& device);
    static ListViewReadResult load(const QString& path);
};

}  // namespace qmx
