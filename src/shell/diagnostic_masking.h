#pragma once

#include <QDomNode>
#include <QString>

namespace qmx {

// Whether a column, attribute or element of that name holds a secret: the name contains
// "password", "pwd" or "secret" (any case). Encrypted values count too: their key is built in.
bool namesSecret(const QString& name);

// Masks every secret below the node in place: the values of secret-named attributes and the
// text of secret-named elements become "**********"; every other text has its password items
// masked (connection strings, logged statements).
void maskDocumentSecrets(QDomNode node);

// Writes the XML document at source to target with its secrets masked, as UTF-8, once the
// copy reads back (saveXmlFile). A document that cannot be parsed cannot be checked, so it is
// not copied: false with the reason in *error, as for a copy that cannot be saved.
bool copyMaskedDocument(const QString& source, const QString& target, QString* error);

}  // namespace qmx
