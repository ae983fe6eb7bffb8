/*
 * Gives config tests a real settings folder on disk, a document store that works in it, and plain
 * text forms of XML and files to compare. SetUp lays out the global folder and then has makeStore
 * build the store, whose log callbacks append to lists in the fixture. A test acts on the store
 * and then reads those lists and the profile folder back.
 */
#pragma once

#include "config/profile_document_store.h"

#include <QDir>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace qmx::test {

struct LogLine {
    QString text;
    quint32 color;
};

// The node as text with each element's attributes sorted by name, since the DOM keeps them in
// no fixed order.
inline QString canonicalXml(const QDomNode& node)
{
    // Text is copied unescaped, so the result is for comparing and not for parsing again.
    if (!node.isElement())
        return node.nodeValue();
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes.append(QStringLiteral(" %1=\"%2\"").arg(map.item(i).nodeName(), map.item(i).nodeValue()));
    attributes.sort();
    QString out = QLatin1Char('<') + element.tagName() + attributes.join(QString());
    if (!element.hasChildNodes())
        return out + QStringLiteral("/>");
    out += QLatin1Char('>');
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        out += canonicalXml(child);
    return out + QStringLiteral("</") + element.tagName() + QLatin1Char('>');
}

// A file that cannot be opened gives the same empty array as an empty file, so check for existence
// separately where that matters.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A global settings folder in a fresh temporary folder, with the profile "Shop 2" current,
// and a store that records its log and debug lines.
class ProfileFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing slash matters, because profileDir() joins its parts by plain concatenation.
        m_global = m_dir.filePath(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
        QDir().mkpath(m_global);
        m_store = makeStore();
    }

    // The callbacks capture this, so a store must not outlive the fixture, and all stores made
    // here write to the same two lists.
    std::unique_ptr<ProfileDocumentStore> makeStore(FileSteps steps = {}, ProfileDocumentStore::Clock clock = {})
    {
        auto store = std::make_unique<ProfileDocumentStore>(
            m_global, [this](const QString& text, quint32 color) { m_log.append({text, color}); },
            [this](const QString& line) { m_debugLines.append(line); }, std::move(steps), std::move(clock));
        store->setSettingsDir(store->GetProfileSettingDir(QStringLiteral("Shop 2")));
        QDir().mkpath(store->SettingsDir());
        return store;
    }

    QString profileDir() const { return m_global + QStringLiteral("Shop 2/"); }
    QString profileFile(const QString& name = QStringLiteral("Tables.XML")) const { return profileDir() + name; }
    QStringList profileEntries() const
    {
        return QDir(profileDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList redLines() const
    {
        QStringList lines;
        for (const LogLine& line : m_log) {
            if (line.color == 0x0000FF)
                lines.append(line.text);
        }
        return lines;
    }

    QTemporaryDir m_dir;
    QString m_global;
    QList<LogLine> m_log;
    QStringList m_debugLines;
    // Being the last member, it is destroyed first, while the lists its callbacks write to and the
    // temporary folder still exist.
    std::unique_ptr<ProfileDocumentStore> m_store;
};

}  // namespace qmx::test
