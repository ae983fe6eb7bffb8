#pragma once

namespace qmx::db {

// How a back end reads the text of a statement: where its string literals, quoted names and
// comments begin and end. The defaults are SQL Server's. Every literal and name may hold its
// closing character doubled; a line comment ends at a line feed.
struct SqlSyntax {
    bool doubleQuotedLiterals = false;   // "text" is a string literal, not a quoted name (MySQL)
    bool backslashEscapes = false;       // "\" escapes the next character inside a literal (MySQL)
    bool bracketedNames = true;          // [name]
    bool doubledBracketEscapes = true;   // "]]" inside [name] is one "]" (not on SQLite)
    bool backtickNames = false;          // `name` (MySQL, SQLite)
    bool hashComments = false;           // "#" to the end of the line (MySQL)
    bool dashCommentNeedsBlank = false;  // "--" begins a comment only before a blank or the end (MySQL)
    bool nestedBlockComments = true;     // "/* /* */ */" is one comment
    bool executableComments = false;     // the text of "/*!" and "/*M!" is run (MySQL, MariaDB)
    // "$name" and "#name" are places for values beside ":name" and "@name", and a place's name
    // goes on through "$" and every character from U+0080 (SQLite)
    bool sigilPlaces = false;
};

}  // namespace qmx::db
