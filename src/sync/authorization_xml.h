#pragma once

#include "foundation/log_types.h"

#include <QDomDocument>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

class QXmlStreamWriter;

namespace qmx {

// What the login document is made of besides the table definitions. The functions may raise;
// a failing store-facts query is replaced by fallback values, any other failure is the
// login's.
struct AuthorizationSources {
    // Whether the POS database is Retail Management System's.
    std::function<bool()> isRMS;
    // The rows of a SELECT on the main connection, each column by name.
    std::function<QList<QVariantMap>(const QString& sql)> query;
    // The current edition code.
    std::function<QString()> editionCode;
    // The back end's type name ("MSSQL", ...).
    std::function<QString()> databaseType;
    // The mail-template table's name as a statement writes it (physical and quoted).
    std::function<QString()> mailTemplateTable;
    // The folder of the mail-template files.
    std::function<QString()> mailTemplateDir;
    // Called when a template's content goes out with the login (bUploadedMailTemplates).
    std::function<void()> mailTemplateUploaded;
};

// Builds the AUTHDATA document of the login: store facts, edition, purpose, database engine,
// and the state (and, where changed, the content) of the table definitions and the mail
// templates. Written with an XML writer, so every value is escaped.
class AuthorizationXml {
public:
    AuthorizationXml(const QDomDocument& tableXML, AuthorizationSources sources, TQuillLogFunction log);

    // The document, without declaration or line breaks, for a run of that purpose code.
    QString getAuthorizationXML(int syncPurpose, qint64 tablesVersion) const;

private:
    void writeStoreFacts(QXmlStreamWriter& xml) const;
    void writeTableConfiguration(QXmlStreamWriter& xml) const;
    void writeMailTemplates(QXmlStreamWriter& xml) const;

    const QDomDocument& m_tableXML;
    AuthorizationSources m_sources;
    TQuillLogFunction m_log;
};

}  // namespace qmx
