#pragma once

#include <QString>
#include <optional>

namespace qmx {

// The order XML laid out again with an indentation of two blanks; nothing, with what is wrong
// and where in *problem, when it does not parse.
std::optional<QString> indentedOrderXml(const QString& xml, QString* problem);

// The bare file name an order's export takes: the order number with every character that a
// file name cannot hold (path separators among them) replaced by "_", and ".xml". Raises
// QmxException for an order without a number.
QString orderExportFileName(const QString& orderNumber);

// Writes the order XML as stored, in the encoding its XML declaration names (UTF-8 without
// one), to its file in the folder, replacing an older export whole once the file written
// reads back as a document; returns the file's path. Raises QmxException naming the file and
// the reason when it cannot be written, holds a character its declared encoding cannot, or
// does not read back; the older export then stays.
QString exportOrderXml(const QString& folder, const QString& orderNumber, const QString& xml);

}  // namespace qmx
