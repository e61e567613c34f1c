// Connection strings as ODBC writes them: attributes "KEY=value" separated
// by ';'.
//
// A value that begins with '{', after blanks if any, is quoted: it runs to
// the matching '}' (the blanks before it are not part of the value) and
// may hold ';', '=' and '{'; inside it "}}" stands for one '}'.  This is what
// lets an application put any text (a password with a ';', say) into a
// value without it being read as a further attribute.  Text between the
// closing '}' and the next ';' belongs to no attribute and is dropped; a
// value whose closing brace is missing runs to the end of the string.
// Keys are taken as written, without trimming; the first '=' of an item
// ends its key.
//
// The reader hands out views into the caller's string; a quoted value is
// decoded on request into a string the caller owns (and wipes, when the
// value is a secret).  Values that the driver writes into a connection
// string are quoted when they need it, so that every reader gets them back
// whole.
//
// Standard library only: the login dialog library compiles this file too.
#pragma once

#include <string>
#include <string_view>

// One item of a connection string.
struct ConnStrItem {
    std::string_view text;   // the whole item as written
    std::string_view key;    // up to the first '=' (the whole item without one)
    std::string_view value;  // as written: inside the braces, "}}" still doubled
    bool hasValue = false;   // the item has an '='
    bool braced = false;     // the value was quoted with braces
};

// Reads the items of a connection string in order.  Every string has at
// least one item: "" is one empty item, and "A=1;" is "A=1" followed by an
// empty item.
class ConnStrReader {
public:
    explicit ConnStrReader(std::string_view connStr) : rest_(connStr) {}
    // The next item; false once the string is used up.
    bool next(ConnStrItem& item);

private:
    std::string_view rest_;
    bool done_ = false;
};

// The value of an item with its quoting undone, replacing `out`.  The
// result is never longer than the text as written and `out` is reserved for
// it first, so that appending leaves no partial copy of a secret behind in
// freed memory; what `out` held before is the caller's to wipe.
void connstr_decode(const ConnStrItem& item, std::string& out);

// True when a value must be quoted to be read back whole: it holds one of
// ODBC's special characters []{}(),;?*=!@ or white space.
bool connstr_needs_braces(std::string_view value);

enum class ConnStrQuote { WhenNeeded, Always };

// Appends the value, in braces with each '}' doubled when it needs them (or
// always: a driver name is written "{name}" by custom).
void connstr_append_value(std::string& out, std::string_view value,
                          ConnStrQuote quote = ConnStrQuote::WhenNeeded);

// Appends "key=value" (the value quoted as connstr_append_value does), after
// a ';' unless `out` is empty or already ends in one.
void connstr_append_pair(std::string& out, std::string_view key, std::string_view value,
                         ConnStrQuote quote = ConnStrQuote::WhenNeeded);

// Room that connstr_append_pair may need at most for a key and a value, so
// that a caller can reserve a buffer once and never have it reallocated
// (and a copy of a secret left behind).
inline size_t connstr_pair_room(std::string_view key, std::string_view value)
{
    return 1 + key.size() + 1 + 2 * value.size() + 2;
}
