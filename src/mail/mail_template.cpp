/*
 * Fills a template from the sources set beforehand. Mail text and statements get a value the same
 * way, through inlineKind and inlineValue, then part: renderText writes it into the document,
 * while DoInsertRMSFields hands it to the statement builder for binding. SQL blocks and the
 * assertion build their statement first and run it through openStatement. Rendering changes the
 * DOM it is given, so each mail needs a fresh copy of the template, and the datasets must stay
 * alive meanwhile.
 */
#include "mail/mail_template.h"

#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"

#include <QLocale>

namespace qmx {
namespace {

const QString kField = QStringLiteral("FIELD");
const QString kDatabaseField = QStringLiteral("DBFIELD");
const QString kVariable = QStringLiteral("VARIABLE");
const QString kName = QStringLiteral("NAME");

// QDomElement is a handle to a shared node, so the caller's document changes although the element
// is passed by value.
void replaceByText(QDomElement element, const QString& text)
{
    element.parentNode().replaceChild(element.ownerDocument().createTextNode(text), element);
}

// Collects the direct children before any is touched: an element replaced by text loses its
// sibling link, which would end a live walk early.
QList<QDomElement> childElements(const QDomElement& parent, const QString& tagName)
{
    QList<QDomElement> out;
    for (QDomElement e = parent.firstChildElement(tagName); !e.isNull(); e = e.nextSiblingElement(tagName))
        out.append(e);
    return out;
}

void removeChildren(QDomElement element)
{
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
}

}  // namespace

MailTemplateRenderer::MailTemplateRenderer(db::Connection& connection, TQuillSyncDAOBase& dao,
                                           TQuillLogFunction log)
    : m_connection(connection), m_dao(dao), m_log(std::move(log))
{
}

MailTemplateRenderer::InlineKind MailTemplateRenderer::inlineKind(const QDomElement& element)
{
    if (element.tagName() == kField)
        return InlineKind::Field;
    if (element.tagName() == kDatabaseField)
        return InlineKind::DatabaseField;
    if (element.tagName() == kVariable)
        return InlineKind::Variable;
    return InlineKind::None;
}

QString MailTemplateRenderer::inlineValue(const QDomElement& element, InlineKind kind) const
{
    const QString name = element.attribute(kName);
    switch (kind) {
    case InlineKind::Field:
        return GetWebField(m_sources.order, element);
    case InlineKind::DatabaseField: {
        const QString value = GetDatabaseField(element.attribute(QStringLiteral("TABLE")), name);
        // An empty column, like a closed or unknown source, falls back to the variable of the same
        // name.
        return value.isEmpty() ? GetDataVariable(m_sources.variables, name) : value;
    }
    case InlineKind::Variable:
        return GetDataVariable(m_sources.variables, name);
    case InlineKind::None:
        break;
    }
    return {};
}

TemplateStatement MailTemplateRenderer::DoInsertRMSFields(const QDomElement& element) const
{
    TemplateStatementBuilder statement(
        m_dao.sqlSyntax(), [this](const QStringList& parts) { return m_dao.concatenationSQL(parts); },
        m_sources.templateName);
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement()) {
            const QDomElement child = node.toElement();
            const InlineKind kind = inlineKind(child);
            if (kind == InlineKind::None) {
                statement.appendText(HTMLDecode(child.text()));
                continue;
            }
            QString value = inlineValue(child, kind);
            // Together the two calls leave just the ampersand encoded: "a < b & c" binds as "a < b
            // &amp; c". A FIELD value binds as the order holds it.
            if (kind != InlineKind::Field)
                value = HTMLDecode(xmlEncode(value));
            statement.appendValue(QStringLiteral("%1 \"%2\"").arg(child.tagName(), child.attribute(kName)), value);
        } else if (node.isText()) {
            // A CDATA section is a text node too, but not character data to Qt 6.4.
            statement.appendText(HTMLDecode(node.nodeValue()));
        }
    }
    return statement.build();
}

void MailTemplateRenderer::openStatement(db::Dataset& records, const TemplateStatement& statement) const
{
    records.setCommandText(statement.text);
    for (const QVariant& value : statement.values)
        records.addParameter(value);
    records.open();
}

// Direct children are replaced in the document itself, so a second call finds no inline elements
// and returns the same text even with other sources.
QString MailTemplateRenderer::renderText(QDomElement element) const
{
    for (const QString& tagName : {kField, kDatabaseField, kVariable}) {
        for (const QDomElement& child : childElements(element, tagName)) {
            const InlineKind kind = inlineKind(child);
            const QString value = inlineValue(child, kind);
            replaceByText(child, kind == InlineKind::Field ? value : xmlEncode(value));
        }
    }
    return trimBlanks(element.text());
}

void MailTemplateRenderer::renderSqlBlocks(QDomElement body) const
{
    // Asks for the first block anew each time, because processing replaces it by a text node. That
    // replacement is also what ends the loop.
    for (QDomElement sql = body.firstChildElement(QStringLiteral("SQL")); !sql.isNull();
         sql = body.firstChildElement(QStringLiteral("SQL")))
        processSQLQueryElement(sql.firstChildElement(QStringLiteral("QUERY")), sql, body);
}

// Turns each record into text and puts the block's whole text in its place. False means that
// opening or reading failed; no records, or no QUERY at all, still gives true.
bool MailTemplateRenderer::processSQLQueryElement(QDomElement query, QDomElement sql, QDomElement body) const
{
    bool filled = true;
    if (!query.isNull()) {
        // Built outside the try, so a refused value or a missing source column raises instead of
        // being logged.
        const TemplateStatement statement = DoInsertRMSFields(query);
        // The block's text is taken as a whole at the end, and the query must not show in it.
        removeChildren(query);
        db::Dataset records(m_connection);
        try {
            openStatement(records, statement);
        } catch (const db::EDatabaseError& e) {
            m_log(QStringLiteral("Error Processing SQL Query: %1").arg(e.message()), LogColor::Red);
            filled = false;
        }
        if (filled && !records.eof()) {
            try {
                for (; !records.eof(); records.next()) {
                    // The first ROW is the pattern. An unfilled copy goes to the end of the block
                    // before the columns are filled, and serves a later record. With ROW elements
                    // A and B, four records use A, B, A, B.
                    QDomElement pattern = sql.firstChildElement(QStringLiteral("ROW"));
                    if (pattern.isNull())
                        break;
                    sql.appendChild(pattern.cloneNode(true));
                    for (const QDomElement& column : childElements(pattern, QStringLiteral("COL")))
                        replaceByText(column, FormatDatabaseField(records.field(column.attribute(kName))));
                    replaceByText(pattern, trimBlanks(pattern.text()));
                }
            } catch (const db::EDatabaseError& e) {
                m_log(QStringLiteral("Error Processing SQL Query: %1").arg(e.message()), LogColor::Red);
                filled = false;
            }
            // An unfilled copy is left after the last record, and a half-filled ROW after an
            // error; either would print. Rows finished before an error stay.
            for (const QDomElement& spare : childElements(sql, QStringLiteral("ROW")))
                sql.removeChild(spare);
        } else {
            // Without a record the pattern's own text must not appear; text outside the ROW stays.
            removeChildren(sql.firstChildElement(QStringLiteral("ROW")));
        }
    }
    body.replaceChild(body.ownerDocument().createTextNode(trimBlanks(sql.text())), sql);
    return filled;
}

bool MailTemplateRenderer::assertShouldSendEmail(const QDomElement& assertSql) const
{
    if (assertSql.isNull())
        return true;
    // Built before the try: a refusal by the builder raises, and only a failure of the query
    // itself counts as a no.
    const TemplateStatement statement = DoInsertRMSFields(assertSql);
    try {
        db::Dataset records(m_connection);
        openStatement(records, statement);
        return !records.eof();
    } catch (const db::EDatabaseError& e) {
        m_log(QStringLiteral("ASSERT FAILED: ") + e.message(), LogColor::Red);
        m_log(QStringLiteral("ASSERT FAILED, QUERY WAS: ") + statement.text, LogColor::Red);
        return false;
    }
}

// Follows NAME as a path of tags below the order; a missing step gives an empty value. NAME
// "Items/Item/Price" with BASETAG "Item", BASETAGIDENTIFIER "ID" and BASETAGVALUE "2" goes down to
// the first Item, along its siblings to the one whose ID is 2, then to its Price.
QString MailTemplateRenderer::GetWebField(const QDomElement& order, const QDomElement& field)
{
    QStringList segments = field.attribute(kName).split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = trimBlanks(segment);
    QDomElement current = order.firstChildElement(segments.first());
    if (current.isNull())
        return {};
    if (segments.size() == 1)
        return trimBlanks(current.text());

    const QString baseTag = field.attribute(QStringLiteral("BASETAG"), segments.first());
    qsizetype next = 1;
    while (current.tagName() != baseTag && next < segments.size()) {
        current = current.firstChildElement(segments.at(next++));
        if (current.isNull())
            return {};
    }
    const QString identifier = field.attribute(QStringLiteral("BASETAGIDENTIFIER"));
    // Without an identifier, or with "*", the first element found is kept. Otherwise case is
    // ignored, and a missing attribute compares as empty text.
    if (field.hasAttribute(QStringLiteral("BASETAGIDENTIFIER")) && identifier != QStringLiteral("*")) {
        const QString wanted = field.attribute(QStringLiteral("BASETAGVALUE")).toUpper();
        QDomElement match = current;
        while (!match.isNull() && match.attribute(identifier).toUpper() != wanted)
            match = match.nextSiblingElement(current.tagName());
        if (match.isNull())
            return {};
        current = match;
    }
    while (next < segments.size()) {
        current = current.firstChildElement(segments.at(next++));
        if (current.isNull())
            return {};
    }
    return trimBlanks(current.text());
}

QString MailTemplateRenderer::GetDatabaseField(const QString& tableName, const QString& columnName) const
{
    const QString source = tableName.toLower();
    const db::Dataset* dataset = source == QStringLiteral("ordersummary") ? m_sources.orderSummary
        : source == QStringLiteral("store")                               ? m_sources.store
                                                                          : nullptr;
    if (!dataset || !dataset->isOpen() || dataset->eof())
        return {};
    return FormatDatabaseField(dataset->field(columnName));
}

QString MailTemplateRenderer::GetDataVariable(const QStringList& variables, const QString& name)
{
    // The first '=' splits the line, so "NOTE=a=b" gives "a=b". Nothing is trimmed, and a line
    // without '=' is passed over.
    for (const QString& line : variables) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && line.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

QString MailTemplateRenderer::FormatDatabaseField(const db::Field& field)
{
    switch (field.kind()) {
    case db::FieldKind::Float:
    case db::FieldKind::Currency:
    case db::FieldKind::Bcd: {
        // Null stays empty instead of becoming 0.00, which lets inlineValue fall back to the
        // variable.
        if (field.isNull())
            return {};
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // With a decimal point, 1234.5 becomes "1234.50" behind two blanks; longer numbers are not
        // cut.
        return QStringLiteral("%1").arg(locale.toString(field.asDouble(), 'f', 2), 9);
    }
    default:
        return field.asString();
    }
}

QString MailTemplateRenderer::xmlEncode(const QString& text)
{
    QString out = text;
    // The ampersand goes first; done last, it would turn a fresh "&gt;" into "&amp;gt;".
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return out;
}

QString MailTemplateRenderer::HTMLDecode(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    return out;
}

}  // namespace qmx
