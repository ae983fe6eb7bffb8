#pragma once

#include <QList>
#include <QString>

namespace qmx {

class SqlSession;
class TQuillSyncDAOPluginBase;

// One column an older installation lacks and the statement that adds it.
struct ColumnAddition {
    QString column;
    QString statement;
};

// Runs (tolerantly) the statement of each column the table lacks, asking the plugin's
// catalogue once, so that a second installer run adds nothing and leaves no failure in the
// logs. When the catalogue cannot be read, every statement is tried.
void addMissingColumns(TQuillSyncDAOPluginBase& plugin, SqlSession& session, const QString& tableName,
                       const QList<ColumnAddition>& additions);

}  // namespace qmx
