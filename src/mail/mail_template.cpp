#include "mail/mail_template.h"

#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/exception.h"

#include <QLocale>
#include <QRegularExpression>

namespace qmx {
namespace {

const QString kField = QStringLiteral("FIELD");
const QString kDatabaseField = QStringLiteral("DBFIELD");
const QString kVariable = QStringLiteral("VARIABLE");
const QString kName = QStringLiteral("NAME");

// Follows a statement's text as the database reads it, so that a value is put in as what the
// place it lands in needs: a literal in code, escaped content inside a literal or a quoted
// name, and inert text inside a comment. Block comments nest for some dialects and not for
// others; a template that nests them cannot be read one way only and is refused.
class StatementScanner {
public:
    enum class Place { Code, Literal, QuotedName, BracketName, LineComment, BlockComment };

    Place place() const { return m_place; }

    void scan(QStringView text)
    {
        for (const QChar c : text)
            step(c);
    }

    // A value stands between two texts: no token runs across it.
    void valueInserted() { m_previous = QChar(); }

private:
    void step(QChar c)
    {
        const QChar previous = m_previous;
        m_previous = c;
        switch (m_place) {
        case Place::Code:
            if (c == u'\'')
                m_place = Place::Literal;
            else if (c == u'"')
                m_place = Place::QuotedName;
            else if (c == u'[')
                m_place = Place::BracketName;
            else if (c == u']' && m_bracketJustClosed)
                m_place = Place::BracketName;  // "]]" inside a bracketed name is one "]"
            else if (c == u'-' && previous == u'-')
                m_place = Place::LineComment;
            else if (c == u'*' && previous == u'/')
                enterBlockComment();
            m_bracketJustClosed = false;
            break;
        case Place::Literal:
            if (c == u'\'')
                m_place = Place::Code;
            break;
        case Place::QuotedName:
            if (c == u'"')
                m_place = Place::Code;
            break;
        case Place::BracketName:
            if (c == u']') {
                m_place = Place::Code;
                m_bracketJustClosed = true;
            }
            break;
        case Place::LineComment:
            if (c == u'\n' || c == u'\r')
                m_place = Place::Code;
            break;
        case Place::BlockComment:
            if (c == u'*' && previous == u'/')
                throw QmxException(QStringLiteral("The template's statement nests a block comment (\"/*\" inside "
                                                  "\"/* */\"), which databases read in different ways"));
            if (c == u'/' && previous == u'*')
                m_place = Place::Code;
            break;
        }
    }

    void enterBlockComment()
    {
        m_place = Place::BlockComment;
        m_previous = QChar();  // "/*/" does not close it
    }

    Place m_place = Place::Code;
    QChar m_previous;
    bool m_bracketJustClosed = false;
};

// The value as the place in a statement where it lands needs it, so that it stays a value.
QString statementValue(TQuillSyncDAOBase& dao, const QString& value, StatementScanner::Place place)
{
    switch (place) {
    case StatementScanner::Place::Code: {
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        return number.match(value).hasMatch() ? value : dao.escapeString(value);
    }
    case StatementScanner::Place::Literal: {
        // The escaped content between the literal's own quotes (a dialect may put a prefix
        // such as N before the opening one).
        const QString literal = dao.escapeString(value);
        const qsizetype open = literal.indexOf(QLatin1Char('\''));
        return literal.mid(open + 1, literal.size() - open - 2);
    }
    case StatementScanner::Place::QuotedName:
        return QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\""));
    case StatementScanner::Place::BracketName:
        return QString(value).replace(QLatin1Char(']'), QStringLiteral("]]"));
    case StatementScanner::Place::LineComment: {
        static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
        return QString(value).replace(lineEnd, QStringLiteral(" "));
    }
    case StatementScanner::Place::BlockComment:
        // Neither "*/" nor "/*" can form around a blank.
        return QString(value).replace(QLatin1Char('*'), QStringLiteral(" * "));
    }
    return {};
}

void replaceByText(QDomElement element, const QString& text)
{
    element.parentNode().replaceChild(element.ownerDocument().createTextNode(text), element);
}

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
        return value.isEmpty() ? GetDataVariable(m_sources.variables, name) : value;
    }
    case InlineKind::Variable:
        return GetDataVariable(m_sources.variables, name);
    case InlineKind::None:
        break;
    }
    return {};
}

QString MailTemplateRenderer::DoInsertRMSFields(const QDomElement& element) const
{
    QString sql;
    StatementScanner scanner;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        QString text;
        if (node.isElement()) {
            const QDomElement child = node.toElement();
            const InlineKind kind = inlineKind(child);
            if (kind != InlineKind::None) {
                QString value = inlineValue(child, kind);
                if (kind != InlineKind::Field)
                    value = HTMLDecode(xmlEncode(value));
                sql += statementValue(m_dao, value, scanner.place());
                scanner.valueInserted();
                continue;
            }
            text = child.text();
        } else if (node.isText() || node.isCDATASection()) {
            text = node.toCharacterData().data();
        }
        text = HTMLDecode(text);
        scanner.scan(text);
        sql += text;
    }
    return sql;
}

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
    for (QDomElement sql = body.firstChildElement(QStringLiteral("SQL")); !sql.isNull();
         sql = body.firstChildElement(QStringLiteral("SQL")))
        processSQLQueryElement(sql.firstChildElement(QStringLiteral("QUERY")), sql, body);
}

bool MailTemplateRenderer::processSQLQueryElement(QDomElement query, QDomElement sql, QDomElement body) const
{
    bool filled = true;
    if (!query.isNull()) {
        const QString statement = DoInsertRMSFields(query);
        removeChildren(query);
        db::Dataset records(m_connection);
        records.setCommandText(statement);
        try {
            records.open();
        } catch (const db::EDatabaseError& e) {
            m_log(QStringLiteral("Error Processing SQL Query: %1").arg(e.message()), LogColor::Red);
            filled = false;
        }
        if (filled && !records.eof()) {
            try {
                for (; !records.eof(); records.next()) {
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
            for (const QDomElement& spare : childElements(sql, QStringLiteral("ROW")))
                sql.removeChild(spare);
        } else {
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
    const QString statement = DoInsertRMSFields(assertSql);
    try {
        db::Dataset records(m_connection);
        records.setCommandText(statement);
        records.open();
        return !records.eof();
    } catch (const db::EDatabaseError& e) {
        m_log(QStringLiteral("ASSERT FAILED: ") + e.message(), LogColor::Red);
        m_log(QStringLiteral("ASSERT FAILED, QUERY WAS: ") + statement, LogColor::Red);
        return false;
    }
}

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
        if (field.isNull())
            return {};
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return QStringLiteral("%1").arg(locale.toString(field.asDouble(), 'f', 2), 9);
    }
    default:
        return field.asString();
    }
}

QString MailTemplateRenderer::xmlEncode(const QString& text)
{
    QString out = text;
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
