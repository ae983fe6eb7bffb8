#pragma once

#include "common/xml_ini_file.h"
#include "cache_world.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "support/recording_prompts.h"
#include "ui/table_wizard.h"

#include <QDir>
#include <QRegularExpression>
#include <QDomDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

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

// The first TABLE of the document.
inline QDomElement tableOf(const QDomDocument& document)
{
    return document.documentElement().firstChildElement(QStringLiteral("TABLE"));
}

// Items in departments, as the sync SQL tests have them: 1 and 2 are web items of an active
// department; 3 is in an inactive one, 4 off the web, 5 without a department.
class WizardOnPos {
public:
    virtual ~WizardOnPos() = default;

protected:
    void open(test::PosBackend backend)
    {
        test::openPosDatabase(connection, backend);
        run(QStringLiteral("CREATE TABLE Department (ID integer NOT NULL PRIMARY KEY, Name varchar(40), "
                           "Active integer)"));
        run(QStringLiteral("CREATE TABLE Item (ID integer NOT NULL PRIMARY KEY, Code varchar(20) NOT NULL, "
                           "Description varchar(40), DepartmentID integer, WebItem integer)"));
        run(QStringLiteral("INSERT INTO Department (ID, Name, Active) VALUES (1, 'Fruit', 1), (2, 'Tools', 0)"));
        run(QStringLiteral("INSERT INTO Item (ID, Code, Description, DepartmentID, WebItem) VALUES "
                           "(1, 'A-1', 'Apple', 1, 1), (2, 'A-2', 'Pear', 1, 1), (3, 'B-3', 'Bolt', 2, 1), "
                           "(4, 'A-4', 'Plum', 1, 0), (5, 'A-5', 'Fig', 9, 1)"));
        world = std::make_unique<test::WizardEnvironment>(session);
    }
    void run(const QString& sql) { session.execute(sql, {}); }
    QStringList rows(const QString& sql) { return test::sortedRows(session, sql); }
    void load(const QString& xml)
    {
        document = test::wizardDocument(xml);
        wizard = std::make_unique<TableWizard>(tableOf(document), world->environment());
    }
    // The list's item as the dialect quotes "table.column".
    QString quoted(const QString& table, const QString& column) const
    {
        return world->dao.escapeTableName(table) + QLatin1Char('.') + world->dao.escapeColumnName(column);
    }
    // Selects the item equal to the text without regard to case (MariaDB may list its tables
    // in lower case) and answers it.
    static QString pick(ChoiceList& box, const QString& item)
    {
        const int index = int(box.items().indexOf(QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(item)),
            QRegularExpression::CaseInsensitiveOption)));
        EXPECT_GE(index, 0) << item.toStdString() << " is not in " << box.items().join(", ").toStdString();
        box.select(index);
        return box.text();
    }

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<test::WizardEnvironment> world;
    QDomDocument document;
    std::unique_ptr<TableWizard> wizard;
};

}  // namespace qmx::test
