#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

namespace qmx {

class SqlSession;
class TQuillSyncDAOBase;

// One column a mapping source may name, from the back end's catalogue.
struct SourceColumn {
    QString table;      // the table as the catalogue names it
    QString qualifier;  // the name the table definition reads it by (its alias, else its name)
    QString name;
    QString xtype;      // the catalogue's type number
    QString type;       // the catalogue's type caption
    // "qualifier.name", each quoted for the dialect: what a source holds to read the column.
    QString reference;
};

// The POS columns the field-mapping dialog offers: those of a table definition's primary and
// joined tables, and those of the product-attribute table.
class MappingColumnCatalogue {
public:
    MappingColumnCatalogue(TQuillSyncDAOBase& dao, SqlSession& session);

    // Every column of every related table of the definition, once per name the definition
    // reads the table by, in the catalogue's order. Database errors raise.
    QList<SourceColumn> relatedColumns(const QDomElement& table) const;
    // "quillbay_kextable." and each column of the product-attribute table. Database errors raise.
    QStringList kexFields() const;

    static QString kexTable();

private:
    TQuillSyncDAOBase& m_dao;
    SqlSession& m_session;
};

}  // namespace qmx
