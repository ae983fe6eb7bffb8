#pragma once

#include "config/profile_document_store.h"
#include "foundation/log_types.h"

#include <QString>

namespace qmx {

class TableDefinitions;
class TXMLIniFile;

// Copies the stored POS connection string (value "Database") of the connection name of one
// edition to that of another, keeping a value the new name had as "OldDatabase" unless one is
// kept already. Nothing happens when the old name has no connection string; a failed write is
// written to the debug log.
void migrateConnectionString(const QString& oldEditionCode, const QString& newEditionCode,
                             const DebugLineFunction& debugLine);

// The edition of the current profile, kept in the table definitions' root (EDITIONCODE,
// EDITIONNAME) and in section Settings of config.xml, which fills what the definitions lack.
class ProfileEdition {
public:
    // Empty log functions log nothing.
    ProfileEdition(TableDefinitions& tables, TXMLIniFile& iniFile, TQuillLogFunction log, DebugLineFunction debugLine);

    // The edition code, upper-cased; empty without table definitions. Fills a missing edition
    // name and a placeholder code ("NONE", "RMS") from config.xml, and turns the old
    // headquarters code "RMSHQ" into its server or client form by the edition name, moving the
    // connection string along; the definitions are saved (with backup) when changed.
    QString getProfileEditionCode();
    // The edition name read by the last getProfileEditionCode that found table definitions;
    // empty before.
    const QString& editionName() const { return m_editionName; }

private:
    // The server or client form of "RMSHQ" the edition name asks for; empty for neither.
    QString headquartersCode() const;
    void save();

    TableDefinitions& m_tables;
    TXMLIniFile& m_iniFile;
    TQuillLogFunction m_log;
    DebugLineFunction m_debugLine;
    QString m_editionName;
};

}  // namespace qmx
