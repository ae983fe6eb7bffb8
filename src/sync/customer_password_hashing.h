#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace qmx {

class Prompts;
class SqlSession;
class TQuillSyncDAOBase;
class TableDefinitions;
class TableSampleSql;
struct TQuillWebStoreConfig;

// The first candidate password column ("CustomText1" to "CustomText5", "Password") that the
// customer_password mapping names, compared without regard to case; "CustomText5" when it
// names none.
QString detectPasswordFieldName(const QString& mapping);

// The customer_password mapping that sends the stored full hash: with hashing on, the hash
// column when it holds one, else the password column; the password column alone otherwise.
QString buildPasswordFieldMappingFromName(const TQuillSyncDAOBase& dao, const QString& column, bool hashedPasswords);

// What the hashing works with.
struct CustomerPasswordHashingContext {
    TQuillSyncDAOBase& dao;
    // The POS connection, on which the customers are read and written.
    SqlSession& session;
    TableDefinitions& tables;
    TableSampleSql& sampleSql;
    std::function<const TQuillWebStoreConfig&()> account;
    Prompts& prompts;
    std::function<void(const QString& line)> debugLog;
    // Shows how far the run is: the record number, the record count and a status text.
    std::function<void(int position, int count, const QString& status)> progress;
    // A manual synchronisation of one table.
    std::function<void(const QString& table)> syncOneTable;
};

// The one-time migration of plain customer passwords to bcrypt hashes: every plain password
// of the customer table's password column becomes its hash, cut to the column's width, with
// the whole hash in "EncryptedPassword". Values that already look like a hash are left alone,
// so it can run again. The changes go in batches, each in one transaction: a failure leaves
// every password either plain or hashed, never one column without the other.
class CustomerPasswordHashing {
public:
    explicit CustomerPasswordHashing(CustomerPasswordHashingContext context, int batchSize = 100)
        : m_context(std::move(context)), m_batchSize(batchSize)
    {
    }

    // The Tools menu command.
    void mnuEncryptPasswordsClick();

private:
    struct Change {
        QVariant key;
        QString plain;
        QString cut;
        QString full;
    };
    struct Target {
        QString table;
        QString keyColumn;
        QString passwordColumn;
    };
    // Steps up to the completion message; false when the user did not confirm.
    bool hashPasswords(const QDomElement& table, const QString& column);
    // Writes the changes in one transaction and clears them; raises, writing none, on failure.
    void writeBatch(const Target& target, QList<Change>& changes);
    void debug(const QString& line) const { m_context.debugLog(line); }

    CustomerPasswordHashingContext m_context;
    int m_batchSize;
    int m_encrypted = 0;
};

}  // namespace qmx
