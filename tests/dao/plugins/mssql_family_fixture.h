#pragma once

// A SQL Server plugin of the mirror and POS families on a recording session, and readers of
// the statements it recorded.
#include "dao_plugin_mssql_fixture.h"
#include "dao_test_support.h"
#include "recording_session.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace qmx::test
{

// The texts one a line, so that a failed comparison shows them readably.
inline std::string lines(const QStringList& texts)
{
    return texts.join(QStringLiteral("\n")).toStdString();
}

inline const QString kImageTable = QStringLiteral("Cartlane_quillmartpicturedetails");

// The tables named by the CREATE TABLE statements, brackets and "dbo." removed.
inline QStringList createdTables(const QStringList& statements)
{
    static const QRegularExpression create(
        QStringLiteral("^CREATE TABLE (?:\\[dbo\\]\\.)?(?:\\[((?:[^\\]]|\\]\\])+)\\]|([^\\s(]+))"));
    QStringList tables;
    for (const QString& statement : statements) {
        const auto match = create.match(statement);
        if (match.hasMatch()) {
            const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            tables.append(QString(name).replace(QStringLiteral("]]"), QStringLiteral("]")));
        }
    }
    return tables;
}

// The definitions between the outer parentheses of a CREATE TABLE statement, split at the
// commas outside parentheses, each simplified ("ID INT NOT NULL PRIMARY KEY").
inline QStringList definitionsOf(const QString& createTable)
{
    const qsizetype open = createTable.indexOf(QLatin1Char('('));
    const qsizetype close = createTable.lastIndexOf(QLatin1Char(')'));
    QStringList definitions;
    if (open < 0 || close < open)
        return definitions;
    int depth = 0;
    QString current;
    for (const QChar c : createTable.mid(open + 1, close - open - 1)) {
        depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
        if (c == QLatin1Char(',') && depth == 0) {
            definitions.append(current.simplified());
            current.clear();
        } else {
            current += c;
        }
    }
    definitions.append(current.simplified());
    return definitions;
}

// The column names of the definitions, constraints left out.
inline QStringList columnNames(const QStringList& definitions)
{
    static const QRegularExpression constraint(QStringLiteral("^(PRIMARY KEY|UNIQUE|CONSTRAINT)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& definition : definitions) {
        if (!constraint.match(definition).hasMatch())
            names.append(definition.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('[')).remove(QLatin1Char(']')));
    }
    return names;
}

// The plugin on a recording session of a SQL Server database with the given tables, its user
// log recorded and its clock fixed at 2024-03-01 17:05:09.
template <class Plugin>
class PluginOnRecorder
{
public:
    explicit PluginOnRecorder(const QStringList& tables = {}, const Keys& keys = Keys())
        : session(kMssqlConnection), plugin(session, log.debugger(), session.tableExistsTest(), keys)
    {
        session.setTables(tables);
        plugin.SetLogger(userLog.sink());
        plugin.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
    }

    bool install(bool debugLogging = false)
    {
        return plugin.CreateSyncDatabaseTables(kImageTable, QStringLiteral("Department"), false, debugLogging);
    }

    // Installs, lets the session list every table the run created, and installs again; the
    // statements of the second run are left recorded.
    bool installTwice()
    {
        install();
        for (const QString& table : createdTables(session.texts()))
            session.addTable(table);
        session.clear();
        return install();
    }

    // The statements recorded after the last one that starts with the prefix; all of them
    // when none does.
    QStringList statementsAfter(const QString& prefix) const
    {
        const QStringList texts = session.texts();
        for (qsizetype i = texts.size() - 1; i >= 0; --i) {
            if (texts.at(i).startsWith(prefix))
                return texts.mid(i + 1);
        }
        return texts;
    }

    // The one statement that starts with the prefix.
    QString statementStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& text : session.texts()) {
            if (text.startsWith(prefix))
                found.append(text);
        }
        EXPECT_EQ(found.size(), 1) << prefix.toStdString();
        return found.value(0);
    }

    // Debug lines that report a failed statement or step.
    QStringList failureLines() const
    {
        QStringList out;
        for (const QString& line : log.messages()) {
            if (line.contains(QLatin1String("FAILED")) || line.contains(QLatin1String("ERROR: Exception")))
                out.append(line);
        }
        return out;
    }

    RecordingSession session;
    DebugLogCapture log;
    UserLogRecorder userLog;
    Plugin plugin;
};

// Each text must start with the prefix of the same place, and there must be as many.
inline void expectPrefixes(const QStringList& texts, const QStringList& prefixes)
{
    for (qsizetype i = 0; i < std::min(texts.size(), prefixes.size()); ++i)
        EXPECT_TRUE(texts.at(i).startsWith(prefixes.at(i))) << i << ": " << texts.at(i).toStdString();
    EXPECT_EQ(texts.size(), prefixes.size()) << texts.join(QStringLiteral("\n---\n")).toStdString();
}

}  // namespace qmx::test
