#pragma once

#include "platform/xml_document.h"

#include <QByteArray>
#include <QString>

namespace qmx {

// Helpers for the files the web store pushes with the account data. What the server sends is
// outside input: it names files and carries their content, and neither is trusted.

// The bare file name a server-supplied name stands for: the part after the last "/", "\" or
// ":" (so no folder or drive of the name is used), trimmed of blanks. Empty when nothing usable
// is left (an empty result, "." or "..").
QString bareFileName(const QString& name);

// Whether the folder holds a file of that name, compared without regard to case, as file names
// compare on Windows.
bool folderHasFile(const QString& folder, const QString& fileName);

// Writes the content, an XML document, as a new file of the folder (created when missing)
// through a temporary file that must read back under readOptions (saveXmlFile), and one
// rename. Never replaces an existing file (see folderHasFile); false with the reason in error
// when the file exists, cannot be written or does not read back, and nothing is left behind.
bool writeNewXmlFile(const QString& folder, const QString& fileName, const QByteArray& content,
                     const XmlParseOptions& readOptions, QString* error);

}  // namespace qmx
