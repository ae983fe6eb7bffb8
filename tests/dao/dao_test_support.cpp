/*
 * Captures what code under test logs and supplies a test plugin's SQL quoting, so that both can be
 * compared as plain strings. A capture gives its debugger a log file of its own and reads that
 * file afresh on each query. The user-log recorder works on the lines its sink has gathered in
 * memory.
 */
#include "dao_test_support.h"

#include "dao/sql_text.h"
#include "support/test_env.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace qmx::test {
namespace {
QAtomicInt g_logCount;

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}
}  // namespace

DebugLogCapture::DebugLogCapture()
    : m_path(QDir(testHome()).filePath(QStringLiteral("dao-debug-%1.log").arg(g_logCount.fetchAndAddRelaxed(1))))
{
    // The counter restarts with each process, so an earlier run may have left a file of this name;
    // its lines would be counted as header.
    QFile::remove(m_path);
    m_debugger = std::make_unique<TqmAppDebugger>(QStringLiteral("Qmx Sync"), m_path, true,
                                                  CommandLine({QStringLiteral("/debug")}), m_prompts);
    // m_headerLines is still 0 here, so messages() returns every line the constructor wrote, and
    // their count becomes the start index for later calls.
    m_headerLines = messages().size();
}

DebugLogCapture::~DebugLogCapture() = default;

QString DebugLogCapture::text() const
{
    return readAll(m_path);
}

QStringList DebugLogCapture::messages() const
{
    static const QRegularExpression form(QStringLiteral("^\\[[^\\]]+\\] (.*)$"));
    QStringList out;
    const QStringList lines = text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (qsizetype i = m_headerLines; i < lines.size(); ++i) {
        const auto match = form.match(lines.at(i));
        // A line without the bracketed prefix, such as the continuation of a message containing
        // CRLF, is kept whole.
        out.append(match.hasMatch() ? match.captured(1) : lines.at(i));
    }
    return out;
}

QStringList UserLogRecorder::messages(quint32 color) const
{
    QStringList out;
    for (const Line& line : lines) {
        if (line.color == color)
            out.append(line.message);
    }
    return out;
}

QString UserLogRecorder::text() const
{
    QStringList out;
    for (const Line& line : lines)
        out.append(line.message);
    return out.join(QLatin1Char('\n'));
}

QString TestPlugin::escapeTableName(const QString& tableName) const
{
    return quoteBracketed(tableName);
}

QString TestPlugin::escapeColumnName(const QString& columnName) const
{
    return quoteBracketed(columnName);
}

QString longDebugLogLine()
{
    // 1000 + 995 + 1 units come before the surrogate pair, which fills units 1997 and 1998.
    // Keeping 1997 units plus "..." would split the pair, so the stored form drops it and has
    // 1999.
    return QString(1000, QChar(0x00E9)) + QString(995, QChar(0x20AC)) + QStringLiteral("a\U0001D11E")
           + QString(600, QLatin1Char('x'));
}

QString storedLongDebugLogLine()
{
    return QString(1000, QChar(0x00E9)) + QString(995, QChar(0x20AC)) + QStringLiteral("a...");
}

QString TestPlugin::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

QString TestPlugin::getTablesColumnsSQL(const QStringList& tableNames)
{
    QStringList quoted;
    // The names are compared with table_name as values, so they are escaped as strings, not as
    // identifiers.
    for (const QString& name : tableNames)
        quoted.append(escapeString(name));
    return QStringLiteral("SELECT name FROM columns WHERE table_name IN (") + quoted.join(QLatin1Char(','))
        + QStringLiteral(")");
}

}  // namespace qmx::test
