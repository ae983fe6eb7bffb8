#pragma once

#include "platform/db/cursor.h"
#include "platform/db/field_kind.h"

#include <QStringEncoder>
#include <QStringView>
#include <string>

namespace qmx {

// What a row text and a statement take differently from a column's text.
enum class CellTextForm {
    RowText,    // NULL empty, tabs dropped, CR and LF as "\r" and "\n" (StripTab)
    Statement,  // NULL its kind's empty value (0, the zero date 18991230, empty), a text as it is
};

// A column's text read from the cursor's cell straight into UTF-8, byte for byte as the field's
// readers and FieldToString give it (rowValueText and StripTab for a row text). False where the
// field's readers must read the value (they may also refuse it); out is then as it was.
bool appendCellText(std::string& out, db::FieldKind kind, const db::Cell& cell, QStringEncoder& utf8,
                    CellTextForm form);

// Whether UTF-8 bytes start with a byte-order mark, which the field's readers drop; three
// compares, where QByteArrayView::startsWith calls out of line.
bool startsWithByteOrderMark(QByteArrayView text);

// The text as UTF-8.
void appendUtf8(std::string& out, QStringView text, QStringEncoder& utf8);

}  // namespace qmx
