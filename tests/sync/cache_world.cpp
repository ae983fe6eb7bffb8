/*
 * Sets up what the cache tests run on and reads the results back for comparison. A test opens its
 * own database with openPosDatabase, makes a CacheWorld on a session over it, and hands in table
 * definitions with loadTables. The sync objects in that world share one session, one settings
 * store in a temporary folder and the same recorders. The callbacks given to the cache capture the
 * CacheWorld itself, so a later change to now, purgeAnswer or chooserFactory takes effect at the
 * next call.
 */
#include "cache_world.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"

#include "platform/db/connection.h"
#include "support/mariadb_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace qmx::test {
namespace {

// Plays the user from a PurgeAnswer owned by the test, which must outlive it. Making a chooser
// empties offered, so that list describes the latest purge, while shown keeps counting across
// purges.
class ScriptedChooser : public CachePurgeChooser {
public:
    explicit ScriptedChooser(PurgeAnswer& answer) : m_answer(answer) { m_answer.offered.clear(); }

    void addTable(const QString& tableName) override
    {
        m_answer.offered.append(tableName);
        m_entries.append({tableName, false});
    }
    void DoMassCheck(bool enabled) override
    {
        for (auto& entry : m_entries)
            entry.second = enabled;
    }
    bool choose() override
    {
        ++m_answer.shown;
        // Overwrites whatever DoMassCheck set before. With a and b offered and b and c in tick,
        // just b ends up checked, as c was not offered.
        for (auto& entry : m_entries)
            entry.second = m_answer.tick.contains(entry.first);
        return m_answer.confirm;
    }
    QStringList checkedTables() const override
    {
        QStringList names;
        for (const auto& entry : m_entries) {
            if (entry.second)
                names.append(entry.first);
        }
        return names;
    }

private:
    PurgeAnswer& m_answer;
    QList<std::pair<QString, bool>> m_entries;
};

}  // namespace

QStringList sortedRows(SqlSession& session, const QString& sql)
{
    const SqlRows result = session.open(sql, {});
    QStringList lines;
    for (qsizetype row = 0; row < result.size(); ++row) {
        QStringList values;
        for (const db::FieldInfo& column : result.columns()) {
            const db::Field& field = result.field(row, column.name);
            values.append(field.isNull() ? QStringLiteral("NULL") : field.asString());
        }
        lines.append(values.join(QLatin1Char('|')));
    }
    // The lines sort as text, so 10|a comes before 2|b; expected lists must follow that order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void openPosDatabase(db::Connection& connection, PosBackend backend)
{
    if (backend == PosBackend::SQLite) {
        QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Parameterised tests have a slash in their name: Purge/0 becomes Purge_0 and the file
        // pos_Purge_0.db.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        const QString path = QDir(testHome()).filePath(QStringLiteral("pos_%1.db").arg(name));
        // A file left by an earlier run would otherwise bring its tables into this test.
        QFile::remove(path);
        connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    } else {
        QString error;
        const QString database = MariaDbServer::shared().createDatabase(&error);
        // A failed assertion leaves just this function, with the connection unopened, so callers
        // have to check for a fatal failure themselves.
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        // The description names the shop's POS, which chooses the Ordorite plugin.
        connection.setConnectionString(
            QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};"
                           "DESCRIPTION=Ordorite;SERVER=localhost;SOCKET=%1;DATABASE=%2;UID=root;PWD=\"")
                .arg(MariaDbServer::shared().socketPath(), database));
    }
    connection.open();
}

// Members are built in the order the class declares them, so dao, store, tables and setting must
// stay declared before cache, which receives them.
CacheWorld::CacheWorld(SqlSession& session_)
    : session(session_),
      dao(userLog.sink(), debugLog.debugger()),
      store(dir.filePath(QStringLiteral("settings")) + QLatin1Char('/'), userLog.sink(), {}),
      tables(store, userLog.sink()),
      now(QDate(2024, 3, 1), QTime(17, 5, 9)),
      chooserFactory([this] { return std::make_unique<ScriptedChooser>(purgeAnswer); }),
      cache(dao, session, tables, setting, engineLog(),
            [this](const QString& checksum, int count) { imageChecksumResets.append({checksum, count}); },
            [this] { return chooserFactory(); }, [this] { return now; }),
      commands(dao, session, engineLog()),
      configurationTests(dao, session, tables, cache)
{
    setting.ProfileName = QStringLiteral("Shop");
    // The store starts in the settings folder and moves here to the folder of the profile, which
    // therefore has to be named first.
    store.setSettingsDir(store.GetProfileSettingDir(setting.ProfileName));
    QDir().mkpath(store.SettingsDir());
    dao.reconfigure(session);
}

EngineLog CacheWorld::engineLog()
{
    return EngineLog{.log = userLog.sink(),
                     .debugLog = [this](const QString& line) { debugLines.append(line); },
                     .debugEnabled = [this] { return debugging; }};
}

void CacheWorld::loadTables(const QString& tableElements)
{
    QString error;
    const QDomDocument document = parseWideStringXML(
        QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1000\">") + tableElements + QStringLiteral("</TABLES>"),
        QStringLiteral("Tables.XML"), &error);
    // On malformed elements the previous definitions stay in place and nothing is saved.
    ASSERT_FALSE(document.isNull()) << error.toStdString();
    tables.SetTableXML(document);
    tables.SaveTableFile(false, false);
}

QDomElement CacheWorld::table(const QString& name) const
{
    return getTableDefinition(tables.TableXML(), name);
}

QString CacheWorld::tablesPath() const
{
    return store.documentPath(QStringLiteral("Tables.XML"), true);
}

QDomDocument CacheWorld::savedTables() const
{
    // Reads the file again instead of asking tables, so a test sees what was really written; a
    // file that can't be opened gives a null document.
    QFile file(tablesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseXmlBytes(file.readAll(), QStringLiteral("Tables.XML"));
}

}  // namespace qmx::test
