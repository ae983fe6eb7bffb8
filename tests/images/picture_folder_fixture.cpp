/*
 * Gives each test its own settings location and picture folders below a temporary directory. SetUp
 * redirects QSettings first; helpers then write registry values, expand paths and build the lookup
 * whose debug lines are collected.
 */
#include "picture_folder_fixture.h"

#include <QDir>
#include <QSettings>

namespace qmx::test {

void PictureFolderTest::SetUp()
{
    ASSERT_TRUE(temp.isValid());
    // The path applies to the whole process and to QSettings objects created afterwards, so it
    // comes before any registry access here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("registry/user")));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, path(QStringLiteral("registry/machine")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Pictures"))));
}

QString PictureFolderTest::expand(const char* text) const
{
    return QDir::toNativeSeparators(QString::fromUtf8(text).replace(QStringLiteral("{tmp}"), temp.path()));
}

QString PictureFolderTest::path(const QString& relative) const
{
    return QDir::toNativeSeparators(temp.filePath(relative));
}

PictureSystemFolders PictureFolderTest::folders() const
{
    return {path(QStringLiteral("ProgramFiles")), path(QStringLiteral("ProgramData")), path(QStringLiteral("Pictures"))};
}

void PictureFolderTest::setRegistry(const std::vector<RegistryValue>& values) const
{
    for (const RegistryValue& v : values) {
        RegistryKey key(v.root, QString::fromUtf8(v.key));
        const bool written = v.name ? key.writeString(QString::fromUtf8(v.name), expand(v.value)) : key.create();
        // A failed assertion leaves only this function: later values stay unwritten, but the test
        // itself goes on.
        ASSERT_TRUE(written) << v.key;
    }
}

PosPictureDirLookup PictureFolderTest::lookup(PictureSystemFolders systemFolders) const
{
    // The callback keeps a pointer to the fixture, so the lookup must not outlive it.
    return PosPictureDirLookup(std::move(systemFolders), [this](const QString& line) { debugLines.append(line); });
}

}  // namespace qmx::test
