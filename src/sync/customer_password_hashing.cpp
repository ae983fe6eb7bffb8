/*
 * Replaces the plain passwords of the customer table with bcrypt hashes, started by a menu
 * command. The command checks the account and the table definition, works out the password column
 * from the field mapping and hands both to hashPasswords. That method checks the columns, reads
 * the customers, asks for confirmation and collects changes, which writeBatch stores one
 * transaction at a time. Only after a confirmed run that raised nothing does the command offer to
 * upgrade the mapping and then synchronise the customer table.
 */
#include "sync/customer_password_hashing.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/account_data.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "foundation/bcrypt_hash.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sample_sql.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <utility>

namespace qmx {

namespace {

const QString kCaption = QStringLiteral("Encrypt Passwords");
const QString kHashColumn = QStringLiteral("EncryptedPassword");

// The column a key expression names, without its table part; empty when it is no plain column.
QString plainColumn(const QString& expression)
{
    // The table part and the quoting are optional, so "[Customer].[ID]", "Customer.ID" and "ID"
    // all give "ID". A calculation such as "ID + 1", a quoted name with a space in it or a name
    // with two dots does not match and gives an empty string.
    static const QRegularExpression name(QStringLiteral("^(?:[\\[\"`]?\\w+[\\]\"`]?\\.)?[\\[\"`]?(\\w+)[\\]\"`]?$"));
    const QRegularExpressionMatch match = name.match(expression.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QString detectPasswordFieldName(const QString& mapping)
{
    // The order decides when a mapping names several candidates. "Password" has to stay last
    // because it is also part of "EncryptedPassword": an upgraded mapping that falls back to
    // CustomText3 contains both words and must still give CustomText3.
    static const QStringList arrPasswordFields{QStringLiteral("CustomText1"), QStringLiteral("CustomText2"),
                                               QStringLiteral("CustomText3"), QStringLiteral("CustomText4"),
                                               QStringLiteral("CustomText5"), QStringLiteral("Password")};
    const QString text = trimBlanks(mapping).toLower();
    for (const QString& column : arrPasswordFields)
        if (text.contains(column.toLower()))
            return column;
    return QStringLiteral("CustomText5");
}

QString buildPasswordFieldMappingFromName(const TQuillSyncDAOBase& dao, const QString& column, bool hashedPasswords)
{
    if (!hashedPasswords)
        return column;
    // A bcrypt hash has 60 characters, so a length of at least 30 tells a stored hash from an
    // empty or null column. For CustomText1 this gives "CASE WHEN
    // LEN(ISNULL(EncryptedPassword,'')) >= 30 THEN EncryptedPassword ELSE CustomText1 END", which
    // still sends the password column for customers without a hash.
    if (dao.IsMSSQLConnection())
        return QStringLiteral("CASE WHEN LEN(ISNULL(%1,'')) >= 30 THEN %2 ELSE %3 END").arg(kHashColumn, kHashColumn, column);
    // Elsewhere in the back end's dialect: a narrow password column holds a cut hash, which
    // the web store could never verify.
    return QStringLiteral("CASE WHEN %1 >= 30 THEN %2 ELSE %3 END")
        .arg(dao.columnLengthSQL(dao.isNullSQL(kHashColumn, QStringLiteral("''"))), kHashColumn, column);
}

void CustomerPasswordHashing::mnuEncryptPasswordsClick()
{
    if (!m_context.account().HashedPasswords) {
        m_context.prompts.message(PromptKind::Information, kCaption,
                                  QStringLiteral("Password hashing is not enabled. Contact Quillmart for assistance"));
        return;
    }
    QDomElement table = getTableDefinition(m_context.tables.TableXML(), QStringLiteral("Customer"));
    if (table.isNull()) {
        m_context.prompts.message(
            PromptKind::Information, kCaption,
            QStringLiteral("Password hashing is not possible since no customer data is configured. Contact Quillmart "
                           "for assistance"));
        return;
    }
    // Exceptions from the column checks, the queries, the batches, the saving of the mapping and
    // the synchronisation all end in the one handler below, so none leaves the menu command.
    try {
        QDomElement mapping = getFieldMapping(table, QStringLiteral("customer_password"));
        const QString mappingText = GetElementContent(mapping, QString());
        const QString column = detectPasswordFieldName(mappingText);
        debug(QStringLiteral("customer_password mapping is: ") + mappingText);
        debug(QStringLiteral("Detected Password field is: ") + column);
        // False means that the user declined; the mapping then stays as it is and no
        // synchronisation starts.
        if (!hashPasswords(table, column))
            return;
        // A mapping that contains CASE, in upper or lower case, counts as already upgraded, so a
        // repeated run does not ask again. Answering anything but Yes skips only the upgrade; the
        // synchronisation below still runs.
        if (!mapping.isNull() && !mappingText.toUpper().contains(QStringLiteral("CASE"))
            && m_context.prompts.ask(PromptKind::Information, QStringLiteral("Field Mapping Upgrade Required"),
                                     QStringLiteral("Your customer_password field mapping requires upgrading. "
                                                    "\n\nAutomatically upgrade mapping now?"),
                                     false)
                   == PromptAnswer::Yes) {
            SetElementContent(mapping, buildPasswordFieldMappingFromName(m_context.dao, column,
                                                                         m_context.account().HashedPasswords));
            m_context.tables.SaveTableFile(true, true);
        }
        // This comes after the mapping has been saved, so that the customers are sent with the
        // upgraded mapping.
        m_context.syncOneTable(QStringLiteral("customer"));
    } catch (const std::exception& e) {
        m_context.prompts.message(PromptKind::Error, kCaption,
                                  QStringLiteral("Sorry, password encryption is not available on this platform. "
                                                 "Error was: ")
                                      + exceptionMessage(e));
    }
}

bool CustomerPasswordHashing::hashPasswords(const QDomElement& table, const QString& column)
{
    // PRIMARYKEY holds the name of a field mapping, not a column. The column expression is the
    // content of that mapping, hence the second lookup.
    const QString keyName = GetTableDefinitionItem(table, QStringLiteral("PRIMARYKEY"), QString());
    debug(QStringLiteral("PK is ") + keyName);
    const QString keyExpression = GetElementContent(getFieldMapping(table, keyName), QString());
    const QDomElement primaryTable = definitionOf(table).firstChildElement(QStringLiteral("PRIMARYTABLE"));
    // The SELECT can use the whole key expression, but the UPDATE in writeBatch needs a bare
    // column for its WHERE clause. A key that plainColumn cannot reduce to one is refused here,
    // before anything is read or written.
    const Target target{GetElementContent(primaryTable, QString()), plainColumn(keyExpression), column};
    if (target.keyColumn.isEmpty())
        throw QmxException(QStringLiteral("The customer key %1 (%2) is not a column of %3")
                               .arg(keyName, keyExpression, target.table));
    // Asked first, so that a missing column is named rather than left to a driver message.
    for (const QString& needed : {column, kHashColumn})
        if (!m_context.dao.fieldIsInTable(needed, target.table))
            throw QmxException(QStringLiteral("The customer table %1 has no column %2").arg(target.table, needed));

    debug(QStringLiteral("Starting Password Hash routine"));
    // The aliases give the result fixed column names, by which the width and the row values are
    // found below, whatever the table calls its own columns.
    const QString sql = m_context.sampleSql.buildTableValidationSampleTestSQL(
        table,
        keyExpression + QStringLiteral(" AS CustomerKey, ") + column + QStringLiteral(" as PlainTextPassword, ")
            + kHashColumn,
        false, 0, SyncSqlFragments(m_context.dao).getTableWhereClause(table));
    debug(sql);
    const SqlRows rows = m_context.session.open(sql, {});
    // The width stays -1 when the result does not describe the column; a width of 0 or less means
    // that hashes are stored uncut. The name is compared without regard to case because databases
    // may fold the case of an alias.
    int width = -1;
    for (const db::FieldInfo& info : rows.columns())
        if (info.name.compare(QStringLiteral("PlainTextPassword"), Qt::CaseInsensitive) == 0)
            width = info.size;
    debug(QStringLiteral("nPlaintextFieldLength = ") + QString::number(width));

    // Up to here the customers have only been read. Declining returns before the first write, so
    // the table is unchanged.
    if (m_context.prompts.ask(
            PromptKind::Error, QStringLiteral("IRREVERISBLE MIGRATION WARNING!"),
            QStringLiteral("This function will encrypt (hash) all plaintext passwords found in ") + column
                + QStringLiteral(". Plaintext passwords in this field will be overwritten with a one-way hash value. "
                                 "YOU CANNOT REVERSE THIS MIGRATION! \n\nAre you SURE you wish to continue?"),
            false)
        != PromptAnswer::Yes)
        return false;

    const int count = int(rows.size());
    debug(QStringLiteral("Num records: ") + QString::number(count));
    int existing = 0;
    // The count is a member because writeBatch adds to it; it is reset here so that a second run
    // on the same object starts from zero.
    m_encrypted = 0;
    QList<Change> changes;
    // Writes the changes that did not fill a batch and reports the totals, both at the normal end
    // and after an error. With 250 customers, 30 of them without a password and 40 already hashed,
    // batches of 100 leave 80 changes for this step, and the message gives 250, 40 and 180. If the
    // write raises, the message is not shown.
    auto finish = [&] {
        m_context.progress(count, count, QStringLiteral("Updating batch"));
        writeBatch(target, changes);
        m_context.progress(count, count, QStringLiteral("Complete"));
        m_context.prompts.message(PromptKind::Information, QStringLiteral("Encryption Complete!"),
                                  QStringLiteral("Hashing completed. %1 records in total processed. %2 with existing "
                                                 "hash, %3 encrypted. To finish, your customer table will now be "
                                                 "synchronized.")
                                      .arg(count)
                                      .arg(existing)
                                      .arg(m_encrypted));
    };
    try {
        for (int record = 0; record < count; ++record) {
            m_context.progress(record + 1, count, QStringLiteral("Checking Customer %1 of %2").arg(record + 1).arg(count));
            const QString plain = rows.field(record, QStringLiteral("PlainTextPassword")).asString();
            // An empty password gets no hash; the record counts only towards the total.
            if (plain.isEmpty())
                continue;
            // Without this test a second run would hash the stored hash, and the customer's
            // password would no longer match it.
            if (looksLikeBcryptHash(plain)) {
                ++existing;
                continue;
            }
            // Computing a bcrypt hash is slow by design, so pending events are handled before each
            // one to keep the window responsive during a long run.
            QCoreApplication::processEvents();
            const QString full = bcryptHash(plain);
            // In a column 50 characters wide the password column gets the first 50 characters of
            // the hash, while the hash column gets all 60. The plain value travels along for the
            // comparison in the UPDATE.
            changes.append({rows.field(record, QStringLiteral("CustomerKey")).value(), plain,
                            width > 0 ? full.left(width) : full, full});
            // Testing for equality is enough, because the list grows by one at a time and
            // writeBatch empties it.
            if (changes.size() == m_batchSize)
                writeBatch(target, changes);
        }
    } catch (const std::exception&) {
        // What was hashed before the error is kept; a batch that failed is already undone.
        try {
            finish();
        } catch (const std::exception&) {
            // The first error is the one reported.
        }
        // The inner handler has ended by now, so this passes on the original exception and not one
        // raised by finish.
        throw;
    }
    finish();
    return true;
}

void CustomerPasswordHashing::writeBatch(const Target& target, QList<Change>& changes)
{
    // The caller's list is emptied before any database work. If this batch fails, the finish step
    // of hashPasswords therefore finds no changes left and does not try the same batch again.
    const QList<Change> batch = std::exchange(changes, {});
    if (batch.isEmpty())
        return;
    const TQuillSyncDAOBase& dao = m_context.dao;
    const QString column = dao.escapeColumnName(target.passwordColumn);
    // The plain value is compared too: a password changed since it was read is left for the next run.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 = :Cut, %3 = :Full WHERE %4 = :CustomerKey AND %2 = :Plain")
                            .arg(dao.escapeTableName(target.table), column, dao.escapeColumnName(kHashColumn),
                                 dao.escapeColumnName(target.keyColumn));
    SessionTransaction transaction(m_context.session);
    int written = 0;
    for (const Change& change : batch) {
        db::Parameters parameters;
        parameters.set(QStringLiteral("Cut"), change.cut);
        parameters.set(QStringLiteral("Full"), change.full);
        parameters.set(QStringLiteral("CustomerKey"), change.key);
        parameters.set(QStringLiteral("Plain"), change.plain);
        // No changed row means that the password is no longer the one read, or that the customer
        // is gone; that is not an error, but it is not counted as encrypted.
        if (m_context.session.execute(sql, parameters) != 0)
            ++written;
    }
    transaction.commit();
    // Added only after the commit, so the total leaves out a batch that was rolled back.
    m_encrypted += written;
}

}  // namespace qmx
