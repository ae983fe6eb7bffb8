#pragma once

#include "common/safe_file.h"
#include "platform/xml_document.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

// The element as the program writes its documents: UTF-8, indented by two blanks. Only the
// element is written, so no XML declaration can name an encoding the bytes are not in.
QByteArray xmlElementBytes(const QDomElement& element);

// How one XML document is saved.
struct XmlFileSave {
    // The options the file will be read with; the save checks that it reads back under them.
    XmlParseOptions readOptions;
    // Where the content goes first, beside the target; the target's name + "~new" when empty.
    QString temporary;
    FileSteps steps;
    // Runs once the file written has read back, before it replaces the target (to keep a
    // backup, say); fails by returning false with the reason.
    std::function<bool(QString* error)> beforeReplace;
};

// The document a save has just written, read again under the options the file will be read
// with; null with the reason when it cannot be read or does not read back.
QDomDocument readBackXmlFile(const QString& path, const XmlParseOptions& options, QString* reason);

// Replaces the target by the document text through the temporary file (FileReplacement),
// only once the file written parses again with parseXmlDocument under readOptions: the DOM
// writes some things no reader takes back, and a stored text may not be what it claims.
// Gives the document read back. On any failure: a null document, the target as it was, no
// temporary file, and in *error "Cannot save <target>: <reason>".
QDomDocument saveXmlFile(const QString& target, const QByteArray& content, const XmlFileSave& how, QString* error);

}  // namespace qmx
