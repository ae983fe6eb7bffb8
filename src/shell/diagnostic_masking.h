#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace qmx {

// Whether a column, attribute, element or entry of that name holds a secret: the name contains
// "password", "pwd" or "secret", or is the name of a built-in key (any case). Encrypted values
// count too: their key is built in.
bool namesSecret(const QString& name);

// Finds given secrets in a text in every way each may be written there, in one scan from the
// text's start: at each place the longest secret that stands there is replaced by the mask of
// the way it was written, and the scan goes on after it.
class SecretScanner {
public:
    // One way of writing: the texts one character (code point) of a secret may be written as,
    // the line breaks that may stand between two of its characters, and the mask in that way.
    struct Encoding {
        QStringList (*character)(char32_t c);
        QStringList breaks;
        QString mask;
    };

    SecretScanner(const QStringList& secrets, const QList<Encoding>& encodings);

    QString mask(const QString& text) const;

private:
    // One secret in one way of writing: per character, the texts it may be written as.
    struct Form {
        QList<QStringList> characters;
        qsizetype encoding;
    };

    // Where the form ends when it begins at text[from] (the furthest of its ways), or -1.
    qsizetype endOf(QStringView text, qsizetype from, const Form& form) const;

    QList<Encoding> m_encodings;
    QList<Form> m_forms;
    // The forms by the first character they may begin with.
    QHash<QChar, QList<qsizetype>> m_starts;
};

// The secrets the program knows (passwords, built-in keys, values given to names like a secret),
// masked in any text or blob by value, so that none reaches a file under whatever name, in
// whatever free text or in whatever form the program writes it in.
class KnownSecrets {
public:
    explicit KnownSecrets(const QStringList& values = {});

    // The text with every known secret, plain or URL-encoded (each character as it is or as %XX
    // of its UTF-8 bytes, a blank also as "+") or as the bytes of its UTF-16 taken one a
    // character, and with a line break (CR LF or LF) between any two of its characters,
    // replaced by "**********" (its UTF-16 bytes for the UTF-16 form). Then every password
    // item of a connection string or logged statement, and the value of every "name=value"
    // whose name holds "password" or "pwd" (any case; up to a ";" or the line's end), is
    // masked the same way.
    QString mask(const QString& text) const;
    // The bytes with every known secret in UTF-8, in the ANSI code page, URL-encoded or in
    // UTF-16, line breaks inside as for text, replaced by "**********" in that encoding.
    QByteArray maskBytes(const QByteArray& bytes) const;

private:
    SecretScanner m_text;
    SecretScanner m_bytes;
};

// The values the node and everything below it give to names like a secret, each as the
// program reads it: of secret-named attributes; of secret-named elements (settings) and of
// named entries whose name names a secret (a table property by its NAME, a field mapping by
// its TARGET; tags and attribute names compared without case); and of the password items of
// connection strings in any other text or attribute. For the known secrets.
QStringList namedSecretValues(const QDomNode& node);

// Masks every secret below the node in place: the values of secret-named attributes, the
// content of secret-named elements and of named entries whose name names a secret (with their
// attributes but the name) become "**********"; every other text, CDATA sections and comments
// included, and every other attribute value is masked by the known secrets.
void maskDocumentSecrets(QDomNode node, const KnownSecrets& secrets);

// The program's own document at source, read as the program reads it; a null document with
// the reason in *error when it cannot be read or parsed.
QDomDocument readOwnDocument(const QString& source, QString* error);

// Writes the document to target with its secrets masked (maskDocumentSecrets), as UTF-8,
// once the copy reads back (saveXmlFile); false with the reason in *error otherwise.
bool saveMaskedDocument(QDomDocument document, const QString& target, const KnownSecrets& secrets,
                        QString* error);

// Writes the list-view file at source (a saved log view) to target with every text masked;
// source and target may be one file. A file that is not a list-view file cannot be checked, so
// it is not copied: false with the reason in *error.
bool copyMaskedListViewFile(const QString& source, const QString& target, const KnownSecrets& secrets,
                            QString* error);

// Writes the picture at source to target as a JPEG made from its pixels alone, so that no
// comment, EXIF or XMP text and no colour profile of the source goes along. A picture that
// cannot be decoded is not copied: false with the reason in *error.
bool copyPicturePixels(const QString& source, const QString& target, QString* error);

}  // namespace qmx
