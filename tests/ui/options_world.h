/*
 * Gives options dialog tests a complete world in temporary folders: configuration files, a
 * registry folder, a settings record and the environment the controller needs. The constructor
 * prepares the files and then reads the settings from them; environment() hands out the same
 * objects plus callbacks that write files or record events. Tests act through that environment and
 * then inspect the disk with files() and storedKey(), or the recorded log, prompts and events.
 */
#pragma once

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "platform/registry.h"
#include "config/windows_startup.h"
#include "foundation/crypto.h"
#include "platform/exception.h"
#include "support/recording_prompts.h"
#include "ui/options_controller.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace qmx::test {

struct LoggedLine {
    QString text;
    quint32 color;
};

// config.xml, Profiles.XML and Tables.XML in a fresh folder, the Run key in a registry folder
// of its own, and a settings record read from them, as the main window holds them.
class OptionsWorld {
public:
    // The callbacks given to the settings record use m_profiles and m_dir, which are declared
    // last. Building the record in the body, not in an initialiser, ensures that they exist by
    // then. Checks here use EXPECT because ASSERT returns from the function, which a constructor
    // does not allow.
    OptionsWorld()
    {
        // This path applies to the whole process and only to QSettings objects created afterwards,
        // so it is set before anything else.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_registry.path());
        // Held in memory; saveProfiles() is what writes it to Profiles.XML.
        m_profiles = parseWideStringXML(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop\" URL=\"shop.example.com/store/\" "
                                                       "USERNAME=\"anna\"/></PROFILES>"),
                                        QStringLiteral("profiles"));
        writeFile(tablesPath(), "<TABLES VERSION=\"11\"><TABLE NAME=\"Customer\"/></TABLES>");
        iniFile = std::make_unique<TXMLIniFile>(configPath());
        // Saved before the settings record is built, so the record starts from a file with a known
        // value.
        iniFile->WriteString(QStringLiteral("Settings"), QStringLiteral("TimedHours"), QStringLiteral("3"));
        EXPECT_TRUE(iniFile->Save());
        settings = std::make_unique<ProgramSettings>(
            *iniFile, [this] { return profile(); }, [this] { saveProfiles(); }, crypto, CommandLine(QStringList()),
            [this](const QString& text, quint32 color) { log.append({text, color}); }, startup, [] { return false; },
            SettingsEffects());
        settings->UpdateSettings(true);
    }

    QString configPath() const { return m_dir.filePath(QStringLiteral("config.xml")); }
    QString profilesPath() const { return m_dir.filePath(QStringLiteral("Profiles.XML")); }
    QString tablesPath() const { return m_dir.filePath(QStringLiteral("Tables.XML")); }
    QString registryFile() const { return m_registry.path(); }
    // QDomElement is a shared handle: edits made through it change m_profiles and reach the disk
    // with the next saveProfiles().
    QDomElement profile() const { return m_profiles.documentElement().firstChildElement(QStringLiteral("PROFILE")); }

    // Every file the dialog could change, with its content.
    QMap<QString, QByteArray> files() const
    {
        // Keyed by full path, so snapshots taken before and after an action are equal only if no
        // listed file appeared, vanished or changed.
        QMap<QString, QByteArray> contents;
        for (const QString& folder : {m_dir.path(), m_registry.path()}) {
            QDir dir(folder);
            for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
                QFile file(info.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                contents.insert(info.filePath(), file.readAll());
            }
        }
        return contents;
    }

    // config.xml as it is on disk now.
    QString storedKey(const QString& section, const QString& key) const
    {
        // A second reader sees only what was saved, not changes still pending in iniFile.
        TXMLIniFile reread(configPath());
        return reread.ValueExists(section, key) ? reread.ReadString(section, key, {}) : QStringLiteral("<absent>");
    }

    bool runValueExists() const
    {
        return RegistryKey(RegistryRoot::CurrentUser, WindowsStartupEntry::runKeyPath())
            .hasValue(WindowsStartupEntry::valueName());
    }

    // The callbacks capture this object, so it must outlive the environment and stay at its
    // address. Purge and first sync only add a line to events, which keeps their order checkable.
    // Saving the table file writes a document marked SAVED="1", so a test can tell from the disk
    // that it was requested. Designated initialisers must follow the declaration order of the
    // fields.
    OptionsEnvironment environment()
    {
        // Without a helper there is nothing to configure.
        return {.iniFile = *iniFile,
                .settings = *settings,
                .crypto = crypto,
                .prompts = prompts,
                .log = [this](const QString& text, quint32 color) { log.append({text, color}); },
                .currentProfile = [this] { return profile(); },
                .saveProfiles = [this] { saveProfiles(); },
                .saveTableFile = [this] { writeFile(tablesPath(), "<TABLES VERSION=\"11\" SAVED=\"1\"/>"); },
                .purgeCache = [this] { events.append(QStringLiteral("purge")); },
                .startFirstSync = [this] { events.append(QStringLiteral("first sync")); },
                .configureIntegration = [] { return false; }};
    }

    QStringList redLines() const
    {
        QStringList lines;
        for (const LoggedLine& line : log) {
            if (line.color == LogColor::Red)
                lines.append(line.text);
        }
        return lines;
    }

    // Members are destroyed in reverse order, so settings goes before iniFile, startup and crypto,
    // which it was built with.
    TQuillmartCrypto crypto{QStringLiteral("options test key text")};
    WindowsStartupEntry startup{QStringLiteral("/opt/qmx/qmxsync")};
    std::unique_ptr<TXMLIniFile> iniFile;
    std::unique_ptr<ProgramSettings> settings;
    RecordingPrompts prompts;
    QList<LoggedLine> log;
    QStringList events;
    // When not empty, saveProfiles() throws EInOutError with this text before it touches
    // Profiles.XML.
    QString profilesSaveError;

private:
    // QSaveFile replaces the target only on commit, so a failed write leaves the old content. A
    // failed ASSERT ends just this function; the caller carries on.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        ASSERT_TRUE(file.commit());
    }
    void saveProfiles()
    {
        if (!profilesSaveError.isEmpty())
            throw EInOutError(profilesSaveError);
        writeFile(profilesPath(), m_profiles.toByteArray());
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_registry;
    QDomDocument m_profiles;
};

}  // namespace qmx::test
