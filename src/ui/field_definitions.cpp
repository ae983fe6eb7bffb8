/*
 * Loads an XML catalogue of remote fields once and answers lookups from the parsed document it
 * keeps in memory. The constructor that takes a document is private, so fromFile is the way in,
 * and it throws instead of returning an object without a catalogue. Lookups walk the tree afresh
 * and return an element of that same document.
 */
#include "ui/field_definitions.h"

#include "common/xml_helpers.h"
#include "platform/exception.h"

#include <QDir>
#include <QFile>

namespace qmx {

FieldDefinitions FieldDefinitions::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("The remote field definitions %1 cannot be read: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    QString reason;
    QDomDocument document = parseXmlBytes(file.readAll(), QDir::toNativeSeparators(path), &reason);
    // A null document is how a failed parse shows here; reason then carries the explanation into
    // the message.
    if (document.isNull())
        throw EInOutError(QStringLiteral("The remote field definitions do not parse: %1").arg(reason));
    return FieldDefinitions(std::move(document));
}

QDomElement FieldDefinitions::getFieldDefinition(const QString& tableName, const QString& target) const
{
    const QString name = QStringLiteral("NAME");
    const QString field = QStringLiteral("FIELD");
    const QString table = QStringLiteral("TABLE");
    // The search does not stop at the first table of that name: if it lacks the target, a later
    // TABLE with the same name is searched too. The first match in document order wins.
    for (QDomElement remote = m_document.documentElement().firstChildElement(table); !remote.isNull();
         remote = remote.nextSiblingElement(table)) {
        if (XMLAttribAsStringLiteral(remote, name, {}).compare(tableName, Qt::CaseInsensitive) != 0)
            continue;
        for (QDomElement definition = remote.firstChildElement(field); !definition.isNull();
             definition = definition.nextSiblingElement(field)) {
            if (XMLAttribAsStringLiteral(definition, QStringLiteral("TARGET"), {}).compare(target, Qt::CaseInsensitive)
                == 0)
                return definition;
        }
    }
    return {};
}

}  // namespace qmx
