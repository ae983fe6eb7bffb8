#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace qmx {

// An INI settings file of an older version, read as Windows reads profile files: "[section]"
// lines open sections, "key=value" lines hold keys (both trimmed, a value's enclosing quotes
// removed), ";" and "#" lines are comments; section and key names compare without regard to
// case and the first of repeated keys counts. Any other line, and a key before the first
// section, is skipped and its number kept. Text is in the ANSI code page.
class OldIniFile {
public:
    struct Key {
        QString name;
        QString value;
        int line;  // 1-based
    };
    struct Section {
        QString name;
        QList<Key> keys;
    };

    static OldIniFile parse(const QByteArray& content);

    const QList<Section>& sections() const { return m_sections; }
    // Numbers of the lines that are neither sections, keys, comments nor blank.
    const QList<int>& skippedLines() const { return m_skippedLines; }

    // The file's bytes without the lines of the keys the predicate picks, repeated ones too.
    QByteArray withoutKeys(const std::function<bool(const Key& key)>& drop) const;

private:
    QList<QByteArray> m_rawLines;  // each with its line break
    QList<Section> m_sections;
    QList<Key> m_keyLines;  // every key line, repeated keys too
    QList<int> m_skippedLines;
};

}  // namespace qmx
