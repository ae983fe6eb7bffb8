#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace qmx {

// The web store's catalogue of remote fields (fielddefs.xml in the install folder): TABLES,
// TABLE NAME=..., FIELD TARGET=... TYPE=... DESCRIPTION=....
class FieldDefinitions {
public:
    // Reads and parses the catalogue; raises EInOutError naming the file and saying why when it
    // is missing, cannot be read or does not parse.
    static FieldDefinitions fromFile(const QString& path);

    // The FIELD of the remote table whose TARGET is the mapping's target, both names compared
    // without regard to case; null when there is none.
    QDomElement getFieldDefinition(const QString& tableName, const QString& target) const;

private:
    explicit FieldDefinitions(QDomDocument document) : m_document(std::move(document)) {}

    QDomDocument m_document;
};

}  // namespace qmx
