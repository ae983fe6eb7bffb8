/*
 * Gives tests a mapping editor that runs on a real SQLite database and a real Tables.XML. SetUp
 * creates the POS tables first, then the cache world and the column catalogue on the same session,
 * and ends in reopen(), which loads the table elements and builds the saver and the editor. The
 * editor calls back into the fixture through environment(), so its questions, source tests and
 * saves go through members that a test can read or set. Teardown runs from the editor down to the
 * connection.
 */
#pragma once

#include "ui/mapping_editor.h"
#include "ui/mapping_editor_columns.h"
#include "ui/table_document_save.h"

#include "cache_world.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace qmx::test {

// Mixes the kinds of mapping an editor has to tell apart: plain ones, a REQUIRED one, a HIDDEN one
// and a target with a capital letter. DepartmentID is the one Item column without a mapping.
inline const QString kItemTable = QStringLiteral(
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"name\" REQUIRED=\"1\">Item.Description</MAPPING>"
    "<MAPPING TARGET=\"Price\">Item.Price</MAPPING><MAPPING TARGET=\"secret\" HIDDEN=\"TRUE\">Item.Cost</MAPPING>"
    "</MAPPINGS></TABLE>");
// The TYPE values differ in letter case, Staff is hidden, and Notes has neither a primary key nor
// a MAPPINGS element.
inline const QString kOtherTables = QStringLiteral(
    "<PROPERTIES><PROPERTY NAME=\"label\">x</PROPERTY></PROPERTIES>"
    "<TABLE NAME=\"Pictures\" TYPE=\"STATICIMAGE\"><MAPPINGS/></TABLE>"
    "<TABLE NAME=\"Staff\" HIDDEN=\"TRUE\"><MAPPINGS/></TABLE>"
    "<TABLE NAME=\"Photos\" TYPE=\"image\"><MAPPINGS/></TABLE>"
    "<TABLE NAME=\"Notes\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION></TABLE>");

// A file that cannot be opened gives an empty array, the same result as an empty file.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A SQLite POS database with items, departments and product attributes, the profile's
// Tables.XML, and an editor over it whose source tests and icons run on that database and
// whose changes are saved at once.
class MappingEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        session.execute(QStringLiteral("CREATE TABLE Item (ID integer PRIMARY KEY, Description varchar(50), "
                                       "Price decimal(10,2), Cost decimal(10,2), DepartmentID integer)"),
                        {});
        session.execute(QStringLiteral("CREATE TABLE Department (ID integer PRIMARY KEY, Name varchar(30))"), {});
        session.execute(QStringLiteral("CREATE TABLE quillbay_kextable (ItemID integer PRIMARY KEY, WebItem bit, "
                                       "Kex_Brand varchar(50))"),
                        {});
        // The catalogue takes the world's dao, so the world has to exist first.
        world = std::make_unique<test::CacheWorld>(session);
        columns = std::make_unique<MappingColumnCatalogue>(world->dao, session);
        reopen(kOtherTables + kItemTable);
    }
    // Tables.XML made of the elements, and a new editor over the program's document.
    void reopen(const QString& tableElements)
    {
        // The old editor goes before the document it was built on is reloaded. On the first call,
        // from SetUp, there is none and the reset does nothing.
        editor.reset();
        world->loadTables(tableElements);
        // Both callbacks reach the world when they are called, so storedDocument gives the file as
        // it is on disk at that moment, not as it was at reopen().
        saving = std::make_unique<TableDocumentSave>(
            TableDocumentStorage{.storedDocument = [this] { return readAll(world->tablesPath()); },
                                 .save = [this](bool stampMTime) { world->tables.SaveTableFile(stampMTime, true); }});
        editor = std::make_unique<MappingEditor>(world->tables.TableXML(), environment());
    }
    void TearDown() override
    {
        // The editor's callbacks use the world, and the world works on the session over this
        // connection, so they are taken down in that order.
        editor.reset();
        world.reset();
        connection.close();
    }

    MappingEditorEnvironment environment()
    {
        // The columns pointer is dereferenced here, so the catalogue must be built before this
        // runs. The fixed date keeps results independent of the day of the run.
        return MappingEditorEnvironment{
            .store = world->store,
            .prompts = prompts,
            .confirm =
                [this](const QString& caption, const QString&) {
                    // Only the caption is kept. answerYes is read at each question, so a test can
                    // change the answer between two steps.
                    questions.append(caption);
                    return answerYes;
                },
            .testSource =
                [this](const QDomElement& table, const QString& selectList) {
                    return world->configurationTests.ValidateTableConfiguration(table, selectList, {});
                },
            .save = [this] { return saving->save(true, prompts, QStringLiteral("Field Mappings")); },
            .today = [] { return QDate(2024, 3, 1); },
            .tests = {.table = [this](const QDomElement& table) {
                          return world->configurationTests.testTableConfiguration(table);
                      },
                      .mapping = [this](const QDomElement& mapping) {
                          return world->configurationTests.TestFieldMapping(mapping);
                      }},
            .columns = *columns,
            .dropCacheTable = [this](const QString& table) { return world->cache.EmptyTable(table, true); },
            .databaseType = databaseType};
    }

    QModelIndex item() const { return editor->model().findTable(QStringLiteral("Item")); }
    QModelIndex mapping(const char* target) const
    {
        // Looks under the Item table only; mappings of other tables need their own findMapping
        // call.
        return editor->model().findMapping(item(), QLatin1String(target));
    }
    QString source(const char* target) const { return editor->model().element(mapping(target)).text(); }
    QString writeDefinitions(const QString& name, const QString& text) const
    {
        return test::writeFile(world->dir.path(), name, text.toUtf8());
    }

    db::Connection connection;
    // Declared after the connection because it is constructed from it, and is therefore destroyed
    // before it.
    ConnectionSession session{connection};
    std::unique_ptr<test::CacheWorld> world;
    std::unique_ptr<MappingColumnCatalogue> columns;
    test::RecordingPrompts prompts;
    QStringList questions;
    bool answerYes = true;
    TQuillDBType databaseType = TQuillDBType::dbRMS;
    std::unique_ptr<TableDocumentSave> saving;
    std::unique_ptr<MappingEditor> editor;
};

}  // namespace qmx::test
