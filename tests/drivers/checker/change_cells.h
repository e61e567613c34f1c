// The application's buffers of a change sequence: each result column bound
// in a C type the case draws (the family's own, SQL_C_DEFAULT, text for
// numbers, dates and byte strings, a byte string's hexadecimal digits,
// SQL_C_NUMERIC with the column's precision and scale, smaller integers,
// SQL_C_BIT, interval structures), column-wise or row-wise, at an offset
// that SQL_ATTR_ROW_BIND_OFFSET_PTR adds to every bound address; and each
// cell read into, and written from, the checker's canonical text.
#pragma once

#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>
#include <vector>

namespace chk {

struct ChangeColumn {
    Family family = Family::Other;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    long padTo = 0;          // a fixed-width binary column's octets
    bool exactScale = false;  // a decimal column of a declared precision and scale
    SQLSMALLINT cType = SQL_C_CHAR;  // as bound, SQL_C_DEFAULT too
    SQLSMALLINT asType = SQL_C_CHAR; // what the values are in (SQL_C_DEFAULT resolved)
    long width = 0;                  // octets of a value's buffer (its BufferLength)
    bool writable = false;           // its values can be written exactly
    std::size_t value = 0;           // where slot 0's value and length lie in the block
    std::size_t length = 0;
};

// The C types a column may be bound in, the family's own first.
std::vector<SQLSMALLINT> ChangeCTypes(const ChangeColumn &column, bool unicode);
// Binds the column in `cType` from now on: its width and writability.
void ChooseCType(ChangeColumn &column, SQLSMALLINT cType, bool unicode);

// A cell in canonical text (as CanonOracle has the value the cell shows);
// `length` is the cell's length or indicator.
Value ReadChangeCell(const ChangeColumn &column, const unsigned char *cell, SQLLEN length, bool unicode);
// The bytes a value (canonical text) goes in: its C form.
std::string ChangeCellBytes(const ChangeColumn &column, bool unicode, const std::string &text);

// Every column's cells over the slots, and the bookmark's.
class ChangeBuffers {
public:
    // Lays the cells out and binds them (SQLBindCol, the ARD's precision
    // and scale of a numeric structure, SQL_ATTR_ROW_BIND_TYPE and
    // SQL_ATTR_ROW_BIND_OFFSET_PTR); false when the driver refused.
    bool Bind(SQLHSTMT stmt, std::vector<ChangeColumn> &columns, long slots, bool rowWise, long offset,
              bool bookmarks);
    unsigned char *Value(const ChangeColumn &column, long slot) { return At(column.value, column.width, slot); }
    SQLLEN *Length(const ChangeColumn &column, long slot)
    {
        return reinterpret_cast<SQLLEN *>(At(column.length, sizeof(SQLLEN), slot));
    }
    unsigned char *Bookmark(long slot) { return At(bookmark_, kBookmarkWidth, slot); }
    SQLLEN *BookmarkLength(long slot) { return reinterpret_cast<SQLLEN *>(At(bookmarkLength_, sizeof(SQLLEN), slot)); }
    static constexpr long kBookmarkWidth = 16;

private:
    // Slot `slot`'s place of a field laid out at `at` (slot 0, before the
    // offset), `width` octets a slot column-wise.
    unsigned char *At(std::size_t at, long width, long slot)
    {
        return block_.data() + offset_ + at + static_cast<std::size_t>(slot) * static_cast<std::size_t>(rowWise_ ? rowSize_ : width);
    }
    std::vector<unsigned char> block_;
    bool rowWise_ = false;
    long rowSize_ = 0;
    std::size_t offset_ = 0;
    SQLULEN bindOffset_ = 0;  // what SQL_ATTR_ROW_BIND_OFFSET_PTR points at
    std::size_t bookmark_ = 0, bookmarkLength_ = 0;
};

}  // namespace chk
