#pragma once

#include <QDomNode>
#include <QString>
#include <QStringList>

namespace qmx {

// Whether a column, attribute or element of that name holds a secret: the name contains
// "password", "pwd" or "secret" (any case). Encrypted values count too: their key is built in.
bool namesSecret(const QString& name);

// The secrets the program knows (passwords, built-in keys), masked in any text by value, so
// that one reaches no file under whatever name or in whatever free text it stands.
class KnownSecrets {
public:
    explicit KnownSecrets(QStringList values = {});

    // The text with every known secret, every password item of a connection string or logged
    // statement, and the value of every "name=value" whose name holds "password" or "pwd"
    // (any case; up to a ";" or the line's end) replaced by "**********".
    QString mask(const QString& text) const;

private:
    QStringList m_values;  // longest first, so no secret is left half masked by one inside it
};

// Masks every secret below the node in place: the values of secret-named attributes, the
// content of secret-named elements and of table properties (PROPERTY) whose NAME names a
// secret become "**********"; every other text, CDATA sections and comments included, and
// every other attribute value is masked by the known secrets.
void maskDocumentSecrets(QDomNode node, const KnownSecrets& secrets);

// Writes the XML document at source to target with its secrets masked, as UTF-8, once the
// copy reads back (saveXmlFile). A document that cannot be parsed cannot be checked, so it is
// not copied: false with the reason in *error, as for a copy that cannot be saved.
bool copyMaskedDocument(const QString& source, const QString& target, const KnownSecrets& secrets, QString* error);

// Writes the list-view file at source (a saved log view) to target with every text masked;
// source and target may be one file. A file that is not a list-view file cannot be checked, so
// it is not copied: false with the reason in *error.
bool copyMaskedListViewFile(const QString& source, const QString& target, const KnownSecrets& secrets,
                            QString* error);

}  // namespace qmx
