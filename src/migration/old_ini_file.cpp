/*
 * Parses INI text into sections and keys while keeping the raw lines, so that the file can be
 * written again without chosen keys. parse fills two views: the sections hold the first occurrence
 * of each key, and m_keyLines holds every key line with its number, which withoutKeys uses to drop
 * lines.
 */
#include "migration/old_ini_file.h"

#include "platform/ansi_codec.h"

#include <QSet>

namespace qmx {
namespace {

// Removes one matching pair of quotes; a lone quote or a mismatched pair stays as it is.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

OldIniFile OldIniFile::parse(const QByteArray& content)
{
    OldIniFile ini;
    // Raw lines keep their line breaks, so joining them gives back the content byte for byte, even
    // when the last line has no break.
    for (qsizetype start = 0; start < content.size();) {
        const qsizetype end = content.indexOf('\n', start);
        const qsizetype next = end < 0 ? content.size() : end + 1;
        ini.m_rawLines.append(content.mid(start, next - start));
        start = next;
    }

    qsizetype section = -1;  // index of the section the lines belong to
    QSet<QString> keysOfSection;
    for (int i = 0; i < ini.m_rawLines.size(); ++i) {
        const int lineNumber = i + 1;
        const QString line = fromAnsi(ini.m_rawLines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = close < 0 ? QString() : line.mid(1, close - 1).trimmed();
            // Reset before the name is checked, so keys below a malformed header are skipped and
            // not credited to the previous section.
            section = -1;
            keysOfSection.clear();
            if (name.isEmpty()) {
                ini.m_skippedLines.append(lineNumber);
                continue;
            }
            for (qsizetype s = 0; s < ini.m_sections.size() && section < 0; ++s) {
                if (ini.m_sections.at(s).name.compare(name, Qt::CaseInsensitive) == 0)
                    section = s;
            }
            if (section < 0) {
                ini.m_sections.append({name, {}});
                section = ini.m_sections.size() - 1;
            }
            // A section that appears again continues the earlier one, so its known keys are loaded
            // and the first value still wins.
            for (const Key& key : ini.m_sections.at(section).keys)
                keysOfSection.insert(key.name.toUpper());
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? QString() : line.left(equals).trimmed();
        if (section < 0 || name.isEmpty()) {
            ini.m_skippedLines.append(lineNumber);
            continue;
        }
        // The split is at the first equals sign: a=b=c gives key a with value b=c.
        const Key key{name, unquoted(line.mid(equals + 1).trimmed()), lineNumber};
        ini.m_keyLines.append(key);
        if (!keysOfSection.contains(name.toUpper())) {
            keysOfSection.insert(name.toUpper());
            ini.m_sections[section].keys.append(key);
        }
    }
    return ini;
}

QByteArray OldIniFile::withoutKeys(const std::function<bool(const Key& key)>& drop) const
{
    QSet<int> dropped;
    for (const Key& key : m_keyLines) {
        if (drop(key))
            dropped.insert(key.line);
    }
    QByteArray content;
    for (int i = 0; i < m_rawLines.size(); ++i) {
        if (!dropped.contains(i + 1))
            content += m_rawLines.at(i);
    }
    return content;
}

}  // namespace qmx
