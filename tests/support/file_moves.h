#pragma once

#include <QFile>
#include <QString>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace qmx::test {

// A way a file leaves its path while a program holds it open. The open file lives on, unlinked
// or under another name, and the path names nothing or another file.
struct FileMove {
    const char* name;
    // True when the file was moved.
    bool (*move)(const QString& path);
};

inline void PrintTo(const FileMove& c, std::ostream* os)
{
    *os << c.name;
}

// The program that keeps a mirror writes a fresh copy and renames it over the old file.
inline bool replaceByCopy(const QString& path)
{
    const QString copy = path + QStringLiteral(".new");
    return QFile::copy(path, copy) && std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0;
}

inline const FileMove kFileMoves[] = {
    {"Deleted", [](const QString& path) { return QFile::remove(path); }},
    {"Renamed", [](const QString& path) { return QFile::rename(path, path + QStringLiteral(".moved")); }},
    {"ReplacedByACopy", replaceByCopy},
};

// A file move under an SQLite journal mode: a write-ahead log takes writes to a file moved away,
// a rollback journal refuses them.
struct JournalMove {
    std::string name;
    const char* journalMode;
    FileMove move;
};

inline void PrintTo(const JournalMove& c, std::ostream* os)
{
    *os << c.name;
}

inline std::vector<JournalMove> journalMoves()
{
    std::vector<JournalMove> cases;
    for (const char* mode : {"DELETE", "WAL"})
        for (const FileMove& move : kFileMoves)
            cases.push_back({std::string(mode == std::string("WAL") ? "Wal" : "Rollback") + move.name, mode, move});
    return cases;
}

}  // namespace qmx::test
