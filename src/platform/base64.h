#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace qmx {

// Whether blanks, tabs and line breaks between the characters are skipped (MIME encoders and
// servers wrap lines) or make the text invalid (values the program stored itself).
enum class Base64Spacing { Ignored, Refused };

// Decodes Base64 text the one way every reader of the program takes it: the standard alphabet
// with its "=" padding. Unpadded text is refused because a value cut short would otherwise
// decode to wrong bytes. Invalid text gives nothing, with the reason in error when given.
std::optional<QByteArray> decodeBase64Text(QStringView text, QString* error = nullptr,
                                           Base64Spacing spacing = Base64Spacing::Ignored);

}  // namespace qmx
