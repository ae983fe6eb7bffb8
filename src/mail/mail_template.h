#pragma once

#include "foundation/log_types.h"
#include "mail/template_statement.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

namespace qmx {

class TQuillSyncDAOBase;
namespace db {
class Connection;
class Dataset;
class Field;
}  // namespace db

// Where a mail's inline elements take their values from.
struct MailRenderSources {
    const db::Dataset* orderSummary = nullptr;  // the queue row with its inbox columns
    const db::Dataset* store = nullptr;         // the store's record
    QStringList variables;                      // NAME=value lines
    QDomElement order;                          // the Order element of the stored web order
    QString templateName;                       // the template's file, named in refusals
};

// Resolves a template's inline elements (FIELD, DBFIELD, VARIABLE) and SQL blocks against a
// mail's sources. Text meant for a mail is escaped for the mail's markup; a statement keeps the
// template's own text and takes every value as a bound parameter, so no value can change what
// the statement does. Rendering errors raise; the assertion and the SQL blocks log theirs.
class MailTemplateRenderer {
public:
    MailTemplateRenderer(db::Connection& connection, TQuillSyncDAOBase& dao, TQuillLogFunction log);

    void setSources(MailRenderSources sources) { m_sources = std::move(sources); }
    const MailRenderSources& sources() const { return m_sources; }

    // The element's statement: its whole text (CDATA sections included) with "&gt;" and "&lt;"
    // decoded, each inline child a parameter placed by TemplateStatementBuilder with the
    // database's syntax. Raises on a DBFIELD column the source lacks and where the builder
    // refuses a value.
    TemplateStatement DoInsertRMSFields(const QDomElement& element) const;
    // Replaces the element's inline children by their values (database and variable values
    // escaped) and returns its trimmed text: a header's value.
    QString renderText(QDomElement element) const;
    // Replaces every SQL block of the body by its text, one row text per record.
    void renderSqlBlocks(QDomElement body) const;
    bool processSQLQueryElement(QDomElement query, QDomElement sql, QDomElement body) const;
    // No element: true. Otherwise whether its query returns a row; a failing query is a no.
    bool assertShouldSendEmail(const QDomElement& assertSql) const;

    // The FIELD element's value from the order.
    static QString GetWebField(const QDomElement& order, const QDomElement& field);
    // The source's column, formatted; empty for an unknown or closed source. Raises when the
    // column does not exist.
    QString GetDatabaseField(const QString& tableName, const QString& columnName) const;
    // The value of the first NAME=value line whose name is the name, without regard to case.
    static QString GetDataVariable(const QStringList& variables, const QString& name);
    // Money and floating-point values with two decimals right-aligned in nine characters, in
    // the machine's decimal separator; other values as text.
    static QString FormatDatabaseField(const db::Field& field);
    // "&" to "&amp;", "&nbsp;" to a blank, ">" and "<" to "&gt;" and "&lt;".
    static QString xmlEncode(const QString& text);
    // "&gt;" and "&lt;" back to ">" and "<".
    static QString HTMLDecode(const QString& text);

private:
    enum class InlineKind { None, Field, DatabaseField, Variable };
    static InlineKind inlineKind(const QDomElement& element);
    // The value of an inline element before any escaping for its destination.
    QString inlineValue(const QDomElement& element, InlineKind kind) const;
    // Opens the statement with its values bound.
    void openStatement(db::Dataset& records, const TemplateStatement& statement) const;

    db::Connection& m_connection;
    TQuillSyncDAOBase& m_dao;
    TQuillLogFunction m_log;
    MailRenderSources m_sources;
};

}  // namespace qmx
