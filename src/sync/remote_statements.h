#pragma once

#include "platform/db/field_kind.h"
#include "sync/sync_record_update_type.h"
#include "sync/sync_sql.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>
#include <functional>
#include <optional>
#include <string>

namespace qmx {

namespace db {
class Dataset;
class FieldRef;
}  // namespace db
struct CacheChange;

// The text of a column in a statement: integers and 64-bit integers in decimal, Booleans "1"
// or "0", floating-point, currency and decimal columns in the general form with "." (C
// locale), dates, times and date-times as "yyyyMMdd", anything else as text. A NULL gives the
// empty value of its kind: 0, "18991230" (the zero date) or the empty text. Raises when the
// stored value cannot be read as its kind.
QString FieldToString(const db::FieldRef& field);
// The same text appended to out.
void appendFieldText(QString& out, const db::FieldRef& field);

// The text of a value as the store receives it, before quoting: blanks and control characters at
// both ends trimmed, a file name (the fields that hold one) cut to its last part. A key is sent in
// this form in its INSERT and in every WHERE.
QStringView storeValueText(const QString& remoteTable, const QString& remoteFieldName, QStringView value);

// What a new record's INSERT goes after: the DELETE of its key where the store may hold a row of
// that key already.
enum class NewRecordGuard {
    None,
    InDoubt,    // its own last INSERT is in doubt; its cache row exists
    SharedKey,  // another POS key is the same key on the store; it has no cache row yet
};

// The department and category lookups of the item pass, by id. An unset function stands for
// a lookup that is not open; nothing means the lookup has no row of that id.
struct ItemLookups {
    std::function<std::optional<QString>(qint64 id)> departmentName;
    std::function<std::optional<QString>(qint64 id)> categoryName;
};

// Builds, for one record of a table pass, the statement the web store runs on its own table and
// the paired change that settles the local checksum cache once the store has done it. A builder
// serves the records of a pass: what they share (column names as sent, the INSERT head) is worked
// out once, and statements are built in a buffer that keeps its room.
class RemoteStatementBuilder {
public:
    // debugStatus receives the debug-only status lines. hashedPasswords is the account's
    // option to send customer passwords as bcrypt hashes.
    RemoteStatementBuilder(ItemLookups lookups, bool hashedPasswords, std::function<void(const QString&)> debugStatus);

    // The quoted SQL value of one field of the record: file names cut to their last part,
    // product keywords extended by the department and category names, customer passwords
    // hashed when the account asks for it (or the bare column name, which keeps the stored
    // one), all through DBEscape.
    QString ParseFieldData(const db::Dataset& SQLDataset, const QString& sRemoteTable, const QString& sFieldValue,
                           const QString& sRemoteFieldName) const;

    // The remote statement and cache change of the record the dataset stands on; false (with
    // a debug-only status) when they cannot be built, and the record is left out of its block.
    // A new record with a guard gets the DELETE of its key in DoubtGuard, which the store runs
    // just before the INSERT; the cache row of a record in doubt (written when its INSERT was
    // sent) is updated, that of a record sharing its key inserted.
    bool BuildQueries(TSyncRecordUpdateType UpdateType, const db::Dataset& SQLDataset, const QString& sPictureStates,
                      TsyncCallbackType CallbackType, int SkipTrailingFields, const QString& sNewChecksum,
                      const QString& PrimaryKey, NewRecordGuard guard, const QString& sRemoteTable,
                      CacheChange& SuccessQuery, QString& ExecuteQuery, QString& DoubtGuard) const;

private:
    // What a value goes through before it is quoted, by the remote field it is sent to.
    enum class ValueRule {
        Trimmed,
        FileName,   // cut to its last part
        Keywords,   // trimmed, with the department and category names
        Password,   // trimmed, hashed when the account asks for it
    };
    struct ColumnPlan {
        QString name;        // as the record names it
        QString remoteName;  // as sent
        bool checksum = false;  // a "checksum" mapping, which sends the new checksum
        bool assigned = false;  // set by an UPDATE: neither the key nor the picture data
        db::FieldKind kind = db::FieldKind::Text;
        ValueRule rule = ValueRule::Trimmed;
    };
    // What the records of one statement share.
    struct RecordPlan {
        int skipTrailingFields = 0;
        QString primaryKey;
        QString remoteTable;
        QString keyName;     // the remote key as sent
        int keyIndex = 0;    // the key's column
        QString insertHead;  // "INSERT INTO table (names) VALUES ("
        QList<ColumnPlan> columns;
    };
    // The plan of the record's statement, worked out again when the record's columns change.
    const RecordPlan& planFor(const db::Dataset& dataset, int skipTrailingFields, const QString& primaryKey,
                              const QString& remoteTable) const;
    ValueRule valueRule(const QString& remoteTable, const QString& remoteFieldName) const;
    // ParseFieldData's text appended to out.
    void appendFieldData(QString& out, const db::Dataset& dataset, ValueRule rule, QStringView value) const;
    void appendColumnValue(const db::Dataset& dataset, const RecordPlan& plan, int index, const QString& newChecksum,
                           QString& column) const;
    // FieldToString's text of the column, read where the dataset's cursor keeps the value; only a
    // value the cursor cannot hand out as it is goes through the field's readers. An ASCII text is
    // handed back as it is (valid until the next column's is read), any other appended to out.
    std::optional<QLatin1StringView> columnText(QString& out, const db::Dataset& dataset, int index,
                                                db::FieldKind kind) const;
    // The same text appended to out.
    void appendColumnText(QString& out, const db::Dataset& dataset, int index, db::FieldKind kind) const;
    // A key as the store holds it: the value rule of the key's field, the same in the INSERT and
    // in every WHERE of the key (trimmed, a file name cut to its last part), while the cache keeps
    // the POS key as it is.
    QString storeKey(const db::Dataset& dataset, ValueRule rule, QStringView key) const;
    // The record's key as the INSERT of its listed columns sends it.
    QString recordKey(const db::Dataset& dataset, const RecordPlan& plan) const;
    // The picture's name as the image statements send it.
    QString imageKey(const db::Dataset& dataset, const QString& primaryKey, const QString& remoteTable) const;
    // Both raise what the record's fields raise; `column` names the column being handled.
    QString ordinaryStatement(TSyncRecordUpdateType type, const db::Dataset& dataset, const RecordPlan& plan,
                              const QString& newChecksum, QString& column) const;
    QString imageStatement(TSyncRecordUpdateType type, const db::Dataset& dataset, const QString& pictureStates,
                           const QString& primaryKey, const QString& remoteTable) const;
    QString keywordsWithLookups(const db::Dataset& dataset, QString keywords) const;

    ItemLookups m_lookups;
    bool m_hashedPasswords;
    std::function<void(const QString&)> m_debugStatus;
    mutable std::optional<RecordPlan> m_plan;
    // The statement being built, in room it keeps from record to record: a statement is many
    // short values, and a QString's resize and append for each cost more than their text.
    class StatementText {
    public:
        void clear() { m_size = 0; }
        void append(QStringView text);
        // Room for `units` more characters; written() tells where what was written ends.
        QChar* room(qsizetype units);
        void written(const QChar* end) { m_size = end - m_text.constData(); }
        // A copy at its own size.
        QString text() const { return QString(m_text.constData(), m_size); }

    private:
        QString m_text;
        qsizetype m_size = 0;
    };

    mutable StatementText m_statement;
    mutable QString m_value;
    mutable QString m_literal;
    mutable std::string m_cellText;
    mutable QStringEncoder m_toUtf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    mutable QStringDecoder m_fromUtf8{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};
};

}  // namespace qmx
