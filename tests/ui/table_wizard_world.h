#pragma once

#include "common/xml_ini_file.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "support/recording_prompts.h"
#include "ui/table_wizard.h"

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx::test {

// A table document from its text; the test fails when it does not parse.
inline QDomDocument wizardDocument(const QString& xml)
{
    QDomDocument document;
    QString error;
    EXPECT_TRUE(document.setContent(xml, &error)) << error.toStdString() << "\n" << xml.toStdString();
    return document;
}

// The node as one line of XML, attributes in name order (the DOM keeps them in no order).
inline QString xmlText(const QDomNode& node)
{
    if (node.isText())
        return node.nodeValue().toHtmlEscaped();
    const QDomElement element = node.toElement();
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names.append(attributes.item(i).nodeName());
    names.sort();
    QString text = QLatin1Char('<') + element.tagName();
    for (const QString& name : names)
        text += QStringLiteral(" %1=\"%2\"").arg(name, element.attribute(name).toHtmlEscaped());
    text += QLatin1Char('>');
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        text += xmlText(child);
    return text + QStringLiteral("</") + element.tagName() + QLatin1Char('>');
}

// What the wizard works with around a session the test provides: the facade bound to it with
// its table list read, a config.xml of its own and prompts the test answers.
struct WizardEnvironment {
    explicit WizardEnvironment(SqlSession& session) : session(session)
    {
        dao.reconfigure(session);
        dao.reloadTables();
    }
    TableWizardEnvironment environment() { return {dao, session, settings, prompts}; }
    // What the error boxes said, as "caption: text".
    QStringList errors() const
    {
        QStringList out;
        for (const RecordingPrompts::Shown& shown : prompts.shown) {
            if (shown.kind == PromptKind::Error)
                out.append(shown.caption + QStringLiteral(": ") + shown.text);
        }
        return out;
    }

    SqlSession& session;
    DebugLogCapture log;
    UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    QTemporaryDir dir;
    TXMLIniFile settings{QDir(dir.path()).filePath(QStringLiteral("config.xml"))};
    RecordingPrompts prompts;
};

}  // namespace qmx::test
