/*
 * Translates the chosen login columns between three forms: list indexes, column names or
 * expressions in the table definitions, and numbers in the Cartwire row. readCustomerLogin turns
 * the mappings into indexes, applyCustomerLoginMappings turns indexes back into mapping text, and
 * writeCartwireRow stores them as numbers. All three rest on the order of the two column lists, so
 * reordering a list changes the meaning of rows already stored.
 */
#include "ui/options_customer_login.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "sync/customer_password_hashing.h"

namespace qmx {
namespace {

const QString kCustomerTable = QStringLiteral("customer");
// Stored in webpasswordfield when no password column is chosen.
constexpr int kNoPasswordColumn = 6;

QDomElement customerMapping(const QDomDocument& tables, const QString& target)
{
    return getFieldMapping(getTableDefinition(tables, kCustomerTable), target);
}

}  // namespace

const QStringList& customerUsernameColumns()
{
    static const QStringList columns{QStringLiteral("AccountNumber"), QStringLiteral("CustomText1"),
                                     QStringLiteral("CustomText2"),   QStringLiteral("CustomText3"),
                                     QStringLiteral("CustomText4"),   QStringLiteral("CustomText5")};
    return columns;
}

const QStringList& customerPasswordColumns()
{
    // Dropping AccountNumber shifts the indexes by one: CustomText3 is 3 among the user name
    // columns but 2 here.
    static const QStringList columns = customerUsernameColumns().mid(1);
    return columns;
}

CustomerLoginState readCustomerLogin(const QDomDocument& tables)
{
    CustomerLoginState state;
    const QDomElement username = customerMapping(tables, kCustomerUsernameMapping);
    if (!username.isNull()) {
        state.usernameEditable = true;
        // A mapping that names a column outside the list gives -1: the box is enabled but nothing
        // is chosen.
        state.choice.username = customerUsernameColumns().indexOf(GetElementContent(username, {}));
    }
    const QDomElement password = customerMapping(tables, kCustomerPasswordMapping);
    if (!password.isNull()) {
        state.passwordEditable = true;
        const QString text = GetElementContent(password, {});
        // The plain column name is tried first; only text that is not a listed column goes on to
        // the expression search.
        state.choice.password = customerPasswordColumns().indexOf(text);
        // A mapping that sends the hash names its password column inside the expression.
        if (state.choice.password < 0)
            state.choice.password = customerPasswordColumns().indexOf(detectPasswordFieldName(text));
    }
    return state;
}

void applyCustomerLoginMappings(const QDomDocument& tables, const CustomerLoginChoice& choice,
                                const TQuillSyncDAOBase& dao, bool hashedPasswords)
{
    const QDomElement username = customerMapping(tables, kCustomerUsernameMapping);
    // An index of -1 leaves the mapping as it is. There is no upper check, so the index must be
    // below 6 here and below 5 for the password. QDom objects are shared handles, which is why the
    // change reaches the caller's document despite the const reference.
    if (choice.username >= 0 && !username.isNull())
        SetElementContent(username, customerUsernameColumns().at(choice.username));
    const QDomElement password = customerMapping(tables, kCustomerPasswordMapping);
    if (choice.password >= 0 && !password.isNull())
        SetElementContent(password, buildPasswordFieldMappingFromName(
                                        dao, customerPasswordColumns().at(choice.password), hashedPasswords));
}

void writeCartwireRow(const TQuillSyncDAOBase& dao, SqlSession& session, const CustomerLoginChoice& choice)
{
    const QString table = dao.escapeTableName(QStringLiteral("Cartwire"));
    const QString id = dao.escapeColumnName(QStringLiteral("id"));
    const QString usernameField = dao.escapeColumnName(QStringLiteral("webusernamefield"));
    const QString passwordField = dao.escapeColumnName(QStringLiteral("webpasswordfield"));
    db::Parameters values;
    values.set(QStringLiteral("username"), choice.username >= 0 ? choice.username : 0);
    // Adding 1 brings the password index into the numbering of the user name columns: CustomText3
    // has index 2 and is stored as 3. The real columns take 1 to 5, which leaves 6 free for none.
    values.set(QStringLiteral("password"), choice.password >= 0 ? choice.password + 1 : kNoPasswordColumn);

    // The table holds one row; should there be more, the first is the one that counts.
    const SqlRows rows = session.open(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(id, table), {});
    if (rows.isEmpty()) {
        session.execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (:username, :password)")
                            .arg(table, usernameField, passwordField),
                        values);
        return;
    }
    // Bound only now, since the INSERT above has no :id placeholder.
    values.set(QStringLiteral("id"), rows.field(0, QStringLiteral("id")).asInt64());
    session.execute(QStringLiteral("UPDATE %1 SET %2 = :username, %3 = :password WHERE %4 = :id")
                        .arg(table, usernameField, passwordField, id),
                    values);
}

}  // namespace qmx
