#include "sync/sync_sql_fragments.h"

#include "common/qmx_consts.h"
#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "dao/dao_base.h"

#include <limits>
#include <utility>

namespace qmx {

namespace {

QString attribute(const QDomElement& element, const QString& name)
{
    return XMLAttribAsStringLiteral(element, name, QString());
}

// The index into aryJoinTypes: 2 (RIGHT OUTER) when TYPE is absent or not a number.
qint64 joinTypeOf(const QDomElement& eleJoin)
{
    return XMLAttribAsInteger(eleJoin, QStringLiteral("TYPE"), 2, -1, -1);
}

}  // namespace

SyncSqlFragments::SyncSqlFragments(const TQuillSyncDAOBase& dao) : m_dao(dao) {}

QString SyncSqlFragments::GetTableFieldsXML(const QDomElement& tableElement, bool,
                                            const QString& excludeFieldName) const
{
    const QDomElement root = tableElement.ownerDocument().documentElement();
    QString fields;
    // Every child counts, whatever its tag, as the document's editors only ever write MAPPING.
    for (QDomElement mapping = tableElement.firstChildElement(QStringLiteral("MAPPINGS")).firstChildElement();
         !mapping.isNull(); mapping = mapping.nextSiblingElement()) {
        const QString target = attribute(mapping, QStringLiteral("TARGET"));
        const QString alias = m_dao.escapeColumnName(target);
        if (!excludeFieldName.isEmpty() && target == excludeFieldName)
            fields += QStringLiteral("1 AS ") + alias + QLatin1Char(',');
        else
            fields += expandFilterTokens(mapping.text(), root) + QStringLiteral(" AS ") + alias + QLatin1Char(',');
    }
    const QString checksumField = attribute(tableElement, QStringLiteral("CHECKSUMFIELD"));
    if (!checksumField.isEmpty())
        fields += m_dao.convertToDateTimeSQL(checksumField) + QStringLiteral(" as ")
            + m_dao.escapeColumnName(checksumField) + QStringLiteral(", ");
    return fields;
}

QString SyncSqlFragments::getTableWhereClause(const QDomElement& tableElement) const
{
    const QString conditions = getTableFilterConditions(tableElement);
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions;
}

QString SyncSqlFragments::getTableFilterConditions(const QDomElement& tableElement) const
{
    const QString filterTag = QStringLiteral("FILTER");
    const QDomElement first = definitionOf(tableElement).firstChildElement(filterTag);
    if (first.isNull() || trimBlanks(first.text()).isEmpty())
        return QString();
    const QDomElement root = tableElement.ownerDocument().documentElement();
    QString conditions;
    for (QDomElement filter = first; !filter.isNull(); filter = filter.nextSiblingElement(filterTag)) {
        if (filter != first)
            conditions += XMLAttribAsString(filter, QStringLiteral("TYPE"), QStringLiteral("AND"));
        conditions += QStringLiteral(" (") + expandFilterTokens(filter.text(), root) + QStringLiteral(") ");
    }
    return conditions;
}

QString SyncSqlFragments::joinError(const QDomElement& eleJoin)
{
    const qint64 type = joinTypeOf(eleJoin);
    const QString table = GetElementContent(eleJoin, QString());
    if (type < 0 || type >= qint64(aryJoinTypes.size()))
        return QStringLiteral("the JOIN of %1 has the TYPE %2, which is no join type (0 to 9)").arg(table).arg(type);
    if (table.isEmpty())
        return QStringLiteral("a JOIN names no table");
    if (attribute(eleJoin, QStringLiteral("LEFTFIELD")).isEmpty()
        || attribute(eleJoin, QStringLiteral("RIGHTFIELD")).isEmpty())
        return QStringLiteral("the JOIN of %1 lacks its LEFTFIELD or RIGHTFIELD").arg(table);
    return QString();
}

std::optional<QString> SyncSqlFragments::buildJoinStatement(const QDomElement& eleJoin) const
{
    if (!joinError(eleJoin).isEmpty())
        return std::nullopt;
    return joinClause(eleJoin);
}

QString SyncSqlFragments::joinClause(const QDomElement& eleJoin) const
{
    QString alias = attribute(eleJoin, QStringLiteral("ALIAS"));
    if (!alias.isEmpty())
        alias = m_dao.escapeTableName(alias);
    const QString table = m_dao.escapeTableName(GetElementContent(eleJoin, QString()));
    QString clause = QStringLiteral(" %1 JOIN %2 %3 ON %4 = %5")
                         .arg(aryJoinTypes.at(std::size_t(joinTypeOf(eleJoin))), table, m_dao.withNoLock(alias),
                              attribute(eleJoin, QStringLiteral("LEFTFIELD")),
                              attribute(eleJoin, QStringLiteral("RIGHTFIELD")));
    const QString expression = attribute(eleJoin, QStringLiteral("EXPRESSION"));
    if (!expression.isEmpty())
        clause += QLatin1Char(' ') + expression;
    return clause;
}

SyncSqlFragments::JoinedTables SyncSqlFragments::joinedTables(const QDomElement& tableElement) const
{
    const QString joinTag = QStringLiteral("JOIN");
    JoinedTables joined;
    for (QDomElement join = definitionOf(tableElement).firstChildElement(joinTag); !join.isNull();
         join = join.nextSiblingElement(joinTag)) {
        const QString error = joinError(join);
        if (!error.isEmpty())
            return {QString(), error};
        joined.clauses += joinClause(join);
    }
    return joined;
}

std::optional<QString> SyncSqlFragments::GetJoinedTables(const QDomElement& tableElement) const
{
    JoinedTables joined = joinedTables(tableElement);
    if (!joined.error.isEmpty())
        return std::nullopt;
    return std::move(joined.clauses);
}

QString SyncSqlFragments::BuildJoinStatement(const QString& joinType, const QString& joinTableName,
                                             const QString& leftClause, const QString& rightClause,
                                             const QString& tableAlias) const
{
    const QString table = m_dao.escapeTableName(joinTableName);
    if (!trimBlanks(tableAlias).isEmpty())
        return QStringLiteral("%1 JOIN %2 as %3 ON %4 = %5 ")
            .arg(joinType, table, m_dao.escapeTableName(tableAlias), leftClause, rightClause);
    return QStringLiteral("%1 JOIN %2 ON %3 = %4 ").arg(joinType, table, leftClause, rightClause);
}

void SyncSqlFragments::GetRelatedTables(QStringList& relatedTables, QStringList& tableAliases,
                                        const QDomElement& tableElement) const
{
    const QDomElement definition = definitionOf(tableElement);
    const QString primary = GetElementContent(definition.firstChildElement(QStringLiteral("PRIMARYTABLE")), QString());
    // A table without a name would only give the callers a broken FROM entry.
    if (!primary.isEmpty()) {
        relatedTables.append(primary);
        tableAliases.append(primary);
    }
    const QString joinTag = QStringLiteral("JOIN");
    for (QDomElement join = definition.firstChildElement(joinTag); !join.isNull();
         join = join.nextSiblingElement(joinTag)) {
        const QString table = GetElementContent(join, QString());
        if (table.isEmpty())
            continue;
        const QString alias = attribute(join, QStringLiteral("ALIAS"));
        relatedTables.append(table);
        tableAliases.append(alias.isEmpty() ? table : alias);
    }
}

QString SyncSqlFragments::prefixTableName(const QString& tableName) const
{
    return m_dao.formatInternalTableName(tableName, QString());
}

QString SyncSqlFragments::GetCacheTableName(const QString& tableName, const QString& profileName) const
{
    return m_dao.formatInternalTableName(tableName, profileName);
}

int SyncSqlFragments::FieldIndex(const QStringList& fieldIndex, const QString& table, const QString& field) const
{
    const QString escapedTable = m_dao.escapeTableName(table);
    const QString escapedField = m_dao.escapeColumnName(field);
    const QString candidates[] = {table + QLatin1Char('.') + field, escapedTable + QLatin1Char('.') + escapedField,
                                  table + QLatin1Char('.') + escapedField, escapedTable + QLatin1Char('.') + field};
    for (const QString& candidate : candidates) {
        for (qsizetype i = 0; i < fieldIndex.size(); ++i) {
            if (fieldIndex.at(i).compare(candidate, Qt::CaseInsensitive) == 0)
                return int(i);
        }
    }
    return -1;
}

QString DBEscape(const QString& value)
{
    QString literal;
    literal.reserve(value.size() + 2);
    appendDBEscaped(literal, value);
    return literal;
}

namespace {

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return uchar(c);
}

template <typename View>
QChar* writeLiteral(QChar* to, View value)
{
    *to++ = QLatin1Char('\'');
    for (const auto c : value) {
        const char16_t code = unitOf(c);
        if (code >= 0x01 && code <= 0x1F && code != u'\t' && code != u'\n' && code != u'\r')
            continue;
        if (code == u'\\' || code == u'\'')
            *to++ = QChar(code);
        *to++ = QChar(code);
    }
    *to++ = QLatin1Char('\'');
    return to;
}

}  // namespace

void appendDBEscaped(QString& out, QStringView value)
{
    // Room for the longest literal (every character doubled), then cut to what was written: a
    // statement appends many short values, and an append per run cost more than the copy.
    const qsizetype start = out.size();
    out.resize(start + 2 * value.size() + 2);
    out.truncate(writeLiteral(out.data() + start, value) - out.constData());
}

QChar* writeDBEscaped(QChar* to, QLatin1StringView value)
{
    return writeLiteral(to, value);
}

bool IsNormalField(const QString& text)
{
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool plain = (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z')
            || (code >= u'0' && code <= u'9') || code == u'_' || code == u'-' || code == u'.' || code == u'['
            || code == u']';
        if (!plain)
            return false;
    }
    return true;
}

QString ExtractFieldName(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.mid(dot + 1);
}

bool GetTableNamesByType(const QDomDocument& document, QStringList& names, const QString& tableType)
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != u"TABLES")
        return false;
    const QString tableTag = QStringLiteral("TABLE");
    for (QDomElement table = root.firstChildElement(tableTag); !table.isNull();
         table = table.nextSiblingElement(tableTag)) {
        if (XMLAttribAsString(table, QStringLiteral("TYPE"), QStringLiteral("TABLE")) == tableType)
            names.append(attribute(table, QStringLiteral("NAME")));
    }
    return true;
}

int GetTableChecksumDataType(const QDomElement& eleTable)
{
    const qint64 type = XMLAttribAsInteger(eleTable, QStringLiteral("CACHETYPE"), FieldTypeOrdinal::String, -1, -1);
    if (type < std::numeric_limits<int>::min() || type > std::numeric_limits<int>::max())
        return FieldTypeOrdinal::String;
    return int(type);
}

QDomElement GetImageProfileByDetail(const QDomDocument& document, const QString& tag, const QString& value)
{
    const QString profileTag = QStringLiteral("PROFILE");
    const QDomElement definition = definitionOf(getTableDefinition(document, QStringLiteral("ProductImages")));
    for (QDomElement profile = definition.firstChildElement(profileTag); !profile.isNull();
         profile = profile.nextSiblingElement(profileTag)) {
        if (profile.hasAttribute(tag) && profile.attribute(tag).compare(value, Qt::CaseInsensitive) == 0)
            return profile;
    }
    return QDomElement();
}

QDomElement GetProfileElement(const QDomElement& imageProfile, const QString& tag)
{
    return imageProfile.firstChildElement(tag);
}

}  // namespace qmx
