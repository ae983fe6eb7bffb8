#include "platform/local_time_zone.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace qmx {
namespace {

// Restores the test process's TZ, set or not.
class ScopedTz {
public:
    explicit ScopedTz(const char* value)
        : m_saved(qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt)
    {
        value ? qputenv("TZ", value) : qunsetenv("TZ");
        tzset();
    }
    ~ScopedTz()
    {
        m_saved ? qputenv("TZ", *m_saved) : qunsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<QByteArray> m_saved;
};

// The local offsets of a winter and a summer day, and of the hour after a spring change in Europe.
QList<int> localOffsets()
{
    QList<int> offsets;
    for (const QDateTime& at : {QDateTime(QDate(2024, 1, 15), QTime(12, 0)), QDateTime(QDate(2024, 7, 15), QTime(12, 0)),
                                QDateTime(QDate(2024, 3, 31), QTime(3, 30))})
        offsets << at.offsetFromUtc();
    return offsets;
}

TEST(ReadLocalTimeZoneOnce, NamesTheSystemZoneFileWithTheSameOffsets)
{
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        GTEST_SKIP() << "this machine keeps no /etc/localtime";
    const ScopedTz unset(nullptr);
    const QList<int> before = localOffsets();
    readLocalTimeZoneOnce();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(localOffsets(), before);
}

TEST(ReadLocalTimeZoneOnce, LeavesAZoneTheUserSetAlone)
{
    const ScopedTz berlin("Europe/Berlin");
    readLocalTimeZoneOnce();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));
    EXPECT_EQ(QDateTime(QDate(2024, 7, 15), QTime(12, 0)).offsetFromUtc(), 7200);
}

}  // namespace
}  // namespace qmx
