#pragma once

#include "common/xml_helpers.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "sync/cache_table_creator.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"

#include <QDomDocument>
#include <QStringList>
#include <gtest/gtest.h>

namespace qmx::test {

// A table document from its text; the test fails when it does not parse.
inline QDomDocument tableDocument(const QString& xml)
{
    QDomDocument document;
    QString error;
    EXPECT_TRUE(document.setContent(xml, &error)) << error.toStdString() << "\n" << xml.toStdString();
    return document;
}

// The first TABLE of a document.
inline QDomElement firstTable(const QDomDocument& document)
{
    return document.documentElement().firstChildElement(QStringLiteral("TABLE"));
}

// Creates cache tables through the facade, as the cache tables do, and notes every call.
class FacadeCacheTables : public CacheTableCreator {
public:
    FacadeCacheTables(TQuillSyncDAOBase& dao, const TQmxWebstoreSetting& setting) : m_dao(dao), m_setting(setting) {}

    bool CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate) override
    {
        const QString name = XMLAttribAsStringLiteral(eleTable, QStringLiteral("NAME"), QString());
        calls.append(QStringLiteral("%1 verbose=%2 migrate=%3").arg(name).arg(bVerbose).arg(bAutoMigrate));
        const QString cacheTable = m_dao.formatInternalTableName(name, m_setting.ProfileName);
        if (m_dao.tableExists(cacheTable))
            return true;
        return m_dao.CreateCacheTable(cacheTable,
                                      XMLAttribAsStringLiteral(eleTable, QStringLiteral("CHECKSUMFIELD"), QString()),
                                      XMLAttribAsString(eleTable, QStringLiteral("TYPE"), QString()),
                                      upperCaseAscii(name));
    }

    QStringList calls;

private:
    TQuillSyncDAOBase& m_dao;
    const TQmxWebstoreSetting& m_setting;
};

// The statement of one kind, or "<none>" when the builder gives none.
inline QString syncSql(SyncSqlBuilder& builder, const QDomElement& table, TsyncCallbackType kind,
                       const QString& sID = QString())
{
    QString sql = QStringLiteral("<stale>");
    if (!builder.getTableSyncSQL(table, kind, sql, sID)) {
        EXPECT_TRUE(sql.isEmpty()) << "a refused build leaves no statement behind";
        return QStringLiteral("<none>");
    }
    return sql;
}

}  // namespace qmx::test
