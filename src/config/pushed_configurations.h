#pragma once

#include "foundation/log_types.h"

#include <QDomElement>
#include <QString>
#include <optional>

namespace qmx {

class AccountDataHost;
class TableDefinitions;

// Installs the documents the web store pushes as CONFIGURATION elements of the account
// document: mail templates into the template folder, and the tables.xml of the wanted edition
// as the table definitions. Names and contents are outside input: a template's name is reduced
// to a bare file name, an existing template is never replaced, and content that is not valid
// Base64, not a document that reads back (a template) or not a TABLES document (table
// definitions) is refused with a red log line.
class PushedConfigurations {
public:
    PushedConfigurations(TableDefinitions& tables, QString mailTemplateDir, AccountDataHost& host,
                         TQuillLogFunction log);

    // The program ends when no edition was chosen among several, or when no table definitions
    // are left; it has then been told to end.
    enum class Outcome { ProgramGoesOn, ProgramEnds };

    // Handles the account's CONFIGURATION elements one at a time, removing each from it.
    // Raises QmxException when saving the table definitions fails.
    Outcome install(QDomElement account);

private:
    // The edition whose tables.xml is installed; nothing when the choice was cancelled.
    std::optional<QString> wantedEdition(const QDomElement& account);
    // Each returns whether it installed the document.
    bool installTables(const QDomElement& configuration, const QString& edition);
    bool installMailTemplate(const QDomElement& configuration);

    TableDefinitions& m_tables;
    QString m_mailTemplateDir;
    AccountDataHost& m_host;
    TQuillLogFunction m_log;
};

}  // namespace qmx
