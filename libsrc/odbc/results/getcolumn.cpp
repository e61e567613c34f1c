// GetColumn: one dataset cell into one application binding, and the rules
// about application buffers that every converter shares.
//
// A cell is found, its NULL or long-value state handled, its C type
// resolved (SQL_C_DEFAULT, SQL_ARD_TYPE, the bookmark column), and then the
// converter of its kind writes the target.  A cut text, wide or binary
// value keeps its rest in the statement's piecewise state (`st_piece`), so
// SQLGetData can return it in pieces; the state names the cell (column,
// row + 1) and is cleared by the fetch code before a new row.
#include "odbc/results/getcolumn.h"

#include "odbc/common/call_args.h"
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/results/converters.h"
#include "odbc/results/stmt_fetch.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "scrs/scs_cursor.h"
#include "shared/dataset.h"
#include "shared/form.h"
#include "shared/optable.h"
#include "util/codepage.h"
#include "util/textspan.h"

#include <algorithm>
#include <cstring>

namespace {

void PutUnit(uint8_t *target, int64_t index, char16_t unit)
{
    std::memcpy(target + 2 * index, &unit, sizeof unit);
}

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

bool IsWideCell(uint32_t type) { return type >= CTYPE_WCHR && type <= CTYPE_WVCHR4; }

bool IsBinaryCell(uint32_t type)
{
    return type == CTYPE_BIN || type == CTYPE_LVBIN ||
           (type >= CTYPE_VBIN1 && type <= CTYPE_VBIN4);
}

bool IsNarrowTextCell(uint32_t type)
{
    return type == CTYPE_CHR || type == CTYPE_LVCHR || (type >= CTYPE_VCHR && type <= CTYPE_VCHR4);
}

uint32_t ReadCount(const uint8_t *cell, uint32_t prefix)
{
    switch (prefix) {
    case 1:
        return cell[0];
    case 2: {
        uint16_t n;
        std::memcpy(&n, cell, sizeof n);
        return n;
    }
    default: {
        uint32_t n;
        std::memcpy(&n, cell, sizeof n);
        return n;
    }
    }
}

// The bytes of a text, wide-text or byte-string cell and their length in
// bytes.  Counts are trusted only as far as the cell reaches, so a damaged
// count can never read past it.
struct CellBytes {
    const uint8_t *start;
    int64_t length;
};

CellBytes CellValue(const Coldata &column, const uint8_t *cell)
{
    const uint32_t w = column.width;
    auto counted = [&](uint32_t prefix, uint32_t unit) {
        const uint32_t room = w > prefix ? (w - prefix) / unit : 0;
        const uint32_t n = std::min(ReadCount(cell, prefix), room);
        return CellBytes{cell + prefix, static_cast<int64_t>(n) * unit};
    };
    switch (column.type) {
    case CTYPE_CHR:
    case CTYPE_VCHR:
        // Text shorter than its cell ends at its terminator.
        return {cell, static_cast<int64_t>(strnlen(reinterpret_cast<const char *>(cell), w))};
    case CTYPE_BIN:
    case CTYPE_WCHR:
        return {cell, w};
    case CTYPE_VCHR1:
    case CTYPE_VBIN1:
        return counted(1, 1);
    case CTYPE_VCHR2:
    case CTYPE_VBIN2:
        return counted(2, 1);
    case CTYPE_VCHR4:
    case CTYPE_VBIN4:
        return counted(4, 1);
    case CTYPE_WVCHR4:
        return counted(4, 2);
    case CTYPE_WVCHR: {
        int64_t n = 0;
        for (; n + 1 < w; n += 2)
            if (cell[n] == 0 && cell[n + 1] == 0)
                break;
        return {cell, n - n % 2};
    }
    case CTYPE_LVCHR:
    case CTYPE_LVBIN:
    case CTYPE_WLVCHR: {
        const auto *block = static_cast<const uint8_t *>(LongCellBlock(cell));
        if (!block)
            return {cell, 0};
        return {block, static_cast<int64_t>(LongCellBytes(column.type, LongCellLength(cell)))};
    }
    default:
        return {cell, 0};
    }
}

// SQL_ATTR_MAX_LENGTH: the value of a character or byte-string column cut
// to the statement's maximum length (bytes of narrow text and byte
// strings, UTF-16 units of wide text), as ODBC has it: silently, the length
// then the cut value's.  A character is never split: narrow text (the
// server's UTF-8) ends before a character that does not fit whole, wide
// text before a lone first half of a surrogate pair.
CellBytes CutToMaxLength(uint64_t maxLength, int32_t sqlType, uint32_t cellType, CellBytes v)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
        break;
    default:
        return v;
    }
    const bool wide = IsWideCell(cellType);
    const uint64_t room = wide ? maxLength * 2 : maxLength;
    if (maxLength == 0 || static_cast<uint64_t>(v.length) <= room)
        return v;
    int64_t n = static_cast<int64_t>(room);
    if (wide) {
        char16_t last;
        std::memcpy(&last, v.start + n - 2, sizeof last);
        if (last >= 0xD800 && last <= 0xDBFF)
            n -= 2;
    } else if (IsNarrowTextCell(cellType)) {
        while (n > 0 && (v.start[n] & 0xC0) == 0x80)
            --n;
    }
    return {v.start, n};
}

// Source bytes of a cut text, wide or binary value that reached a buffer of
// L bytes, by the target C type, for a value of `a` bytes available at
// `start`.  Text that changes its form on the way (narrow cells hold the
// server's UTF-8; the ANSI driver's narrow text is its code page, UTF-8 or
// single-byte) is measured as the copy-out routines cut it.
int64_t BytesDelivered(uint32_t cellType, int16_t cType, int64_t L, const uint8_t *start,
                       int64_t a)
{
    const bool utf8 = NarrowTextIsUtf8();
    const auto *text = reinterpret_cast<const char *>(start);
    if (cType == SQL_C_BINARY && (utf8 || !IsNarrowTextCell(cellType)))
        return L;
    if (L <= 0)
        return 0;
    int64_t k = 0;
    if (IsBinaryCell(cellType)) {  // as hexadecimal text
        if (cType == SQL_C_CHAR)
            k = L < 2 * a + 1 ? (L - 1) / 2 : a;
        else
            k = L < 4 * a + 2 ? (L - 2) / 4 : a;
    } else if (IsWideCell(cellType)) {
        if (cType == SQL_C_CHAR && utf8)
            k = 2 * utf16_to_utf8_span(start, a / 2, L - 1, nullptr).consumed;
        else if (cType == SQL_C_CHAR)
            k = 2 * (L - 1);
        else
            k = L < a + 2 ? (L - 2) & ~int64_t{1} : a;
    } else if (cType == SQL_C_WCHAR) {
        k = L >= 2 ? utf8_to_utf16_span(text, a, (L - 2) / 2, nullptr).consumed : 0;
    } else if (utf8) {
        k = L - 1;
    } else {
        // The code page's bytes, a terminator after text but not bytes.
        k = utf8_to_cp_span(text, a, cType == SQL_C_CHAR ? L - 1 : L, nullptr).consumed;
    }
    return std::max<int64_t>(k, 0);
}

// A cut piece of text that changed its form on the way fills the buffer but
// for its terminator, as ODBC has it and as applications that join the
// pieces count on: when the next character does not fit whole, its first
// bytes (the first half of a surrogate pair, the first bytes of a UTF-8
// sequence) end this piece and the rest waits in the piece state.  `k`
// source bytes reached the buffer whole; the new count, past the split
// character, is returned.
int64_t SplitNextCharacter(PieceState &piece, uint32_t cellType, const ConvTarget &to,
                           const uint8_t *start, int64_t k, int64_t a)
{
    if (IsBinaryCell(cellType) && (to.cType == SQL_C_CHAR || to.cType == SQL_C_WCHAR)) {
        // Hexadecimal digits: a piece with room for an odd count of them
        // ended with the high digit of byte k; its low digit starts the next.
        const int64_t unit = to.cType == SQL_C_WCHAR ? 2 : 1;
        if (k >= a || to.bufferLength < unit || (to.bufferLength - unit) / unit % 2 == 0)
            return k;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const char16_t digit = static_cast<unsigned char>(kDigits[start[k] & 0x0F]);
        if (unit == 2)
            std::memcpy(piece.trail, &digit, sizeof digit);
        else
            piece.trail[0] = static_cast<uint8_t>(digit);
        piece.trailBytes = static_cast<uint8_t>(unit);
        return k + 1;
    }
    const auto *text = reinterpret_cast<const char *>(start);
    int64_t unit = 0;        // bytes of a target unit, and of its terminator
    int64_t written = 0;     // target bytes the piece holds
    uint8_t next[4];         // the next character in the target's form
    TextSpan split{0, 0};    // its source bytes and target units
    if (to.cType == SQL_C_WCHAR && IsNarrowTextCell(cellType)) {
        unit = 2;
        written = 2 * utf8_to_utf16_span(text, k, -1, nullptr).produced;
        split = utf8_to_utf16_span(text + k, a - k, 2, next);
    } else if (to.cType == SQL_C_CHAR && IsWideCell(cellType) && NarrowTextIsUtf8()) {
        unit = 1;
        written = utf16_to_utf8_span(start, k / 2, -1, nullptr).produced;
        const TextSpan s = utf16_to_utf8_span(start + k, (a - k) / 2, 4, reinterpret_cast<char *>(next));
        split = {2 * s.consumed, s.produced};
    } else {
        return k;
    }
    const int64_t room = (to.bufferLength - unit) / unit * unit;
    const int64_t bytes = unit * split.produced;
    const int64_t fits = room - written;
    if (fits <= 0 || bytes <= fits)
        return k;
    auto *out = static_cast<uint8_t *>(to.data) + written;
    std::memcpy(out, next, static_cast<size_t>(fits));
    std::memset(out + fits, 0, static_cast<size_t>(unit));
    std::memcpy(piece.trail, next + fits, static_cast<size_t>(bytes - fits));
    piece.trailBytes = static_cast<uint8_t>(bytes - fits);
    return k + split.consumed;
}

// After a text, wide or binary conversion: keep the unread rest of a cut
// value so that the next call for the cell continues it.
void KeepRemainder(PieceState &piece, SQLRETURN rc, uint32_t cellType, const ConvTarget &to,
                   const uint8_t *start, int64_t a, bool longValue)
{
    const int16_t cType = to.cType;
    piece.bytesLeft = 0;
    piece.trailBytes = 0;
    if (rc != SQL_SUCCESS_WITH_INFO ||
        (cType != SQL_C_CHAR && cType != SQL_C_WCHAR && cType != SQL_C_BINARY))
        return;
    int64_t k = BytesDelivered(cellType, cType, to.bufferLength, start, a);
    if (k >= a)
        return;
    piece.cType = cType;
    if (longValue)  // the pieces of a long value come from the database layer
        return;
    k = SplitNextCharacter(piece, cellType, to, start, k, a);
    piece.value = const_cast<uint8_t *>(start + k);
    piece.bytesLeft = static_cast<uint32_t>(a - k);
}

bool IsTextLikeConverter(uint32_t cellType)
{
    return IsNarrowTextCell(cellType) || IsWideCell(cellType) || IsBinaryCell(cellType);
}

// The converter for a text, wide or binary value of a bytes (t the total).
SQLRETURN ConvertBytes(uint32_t cellType, const uint8_t *start, int64_t a, int64_t t,
                       const ConvTarget &to)
{
    if (IsBinaryCell(cellType))
        return ConvertBINARY(start, a, t, to);
    if (IsWideCell(cellType))
        return ConvertWCHAR(reinterpret_cast<const char16_t *>(start), a, t, to);
    return ConvertCHAR(reinterpret_cast<const char *>(start), a, t, to);
}

// The next piece of a cell whose last piece ended with the first bytes of a
// character: the rest of that character, then what follows as far as it
// fits.  A buffer too small for the rest of the character takes what it
// can of it.
SQLRETURN ContinueAfterSplitCharacter(PieceState &piece, const ConvTarget &to)
{
    const auto *start = static_cast<const uint8_t *>(piece.value);
    const int64_t a = piece.bytesLeft;
    const int64_t unit = to.cType == SQL_C_WCHAR ? 2 : 1;
    const int64_t n = piece.trailBytes;
    auto *out = static_cast<uint8_t *>(to.data);
    if (to.bufferLength - unit < n) {
        // The length of what follows the character, measured alone.
        int64_t restLength = 0;
        ConvTarget measure = to;
        measure.bufferLength = 0;
        measure.lengthPtr = &restLength;
        ConvertBytes(piece.cellType, start, a, a, measure);
        const int64_t w = to.bufferLength < unit ? 0 : (to.bufferLength - unit) / unit * unit;
        if (to.bufferLength >= unit) {
            std::memcpy(out, piece.trail, static_cast<size_t>(w));
            std::memset(out + w, 0, static_cast<size_t>(unit));
        }
        std::memmove(piece.trail, piece.trail + w, static_cast<size_t>(n - w));
        piece.trailBytes = static_cast<uint8_t>(n - w);
        if (to.lengthPtr)
            *to.lengthPtr = restLength == SQL_NO_TOTAL ? restLength : restLength + n;
        *to.error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    std::memcpy(out, piece.trail, static_cast<size_t>(n));
    int64_t restLength = 0;
    ConvTarget rest = to;
    rest.data = out + n;
    rest.bufferLength = to.bufferLength - n;
    rest.lengthPtr = &restLength;
    const SQLRETURN r = ConvertBytes(piece.cellType, start, a, a, rest);
    if (to.lengthPtr)
        *to.lengthPtr = restLength == SQL_NO_TOTAL ? restLength : restLength + n;
    KeepRemainder(piece, r, piece.cellType, rest, start, a, false);
    return r;
}

// The numbers the database layer delivers as text.
bool IsNumberAsText(int32_t sqlType)
{
    return sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC || sqlType == SQL_BIGINT;
}

template <class T>
T Load(const uint8_t *cell)
{
    T v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

// The converter of a fixed-size cell.
SQLRETURN ConvertFixed(uint32_t cellType, const uint8_t *cell, int32_t scale, const ConvTarget &to,
                       uint32_t *error)
{
    switch (cellType) {
    case CTYPE_BIT:
    case CTYPE_UTINY:
        return ConvertBYTE(cell[0], false, to);
    case CTYPE_STINY:
        return ConvertBYTE(cell[0], true, to);
    case CTYPE_SSHORT:
    case CTYPE_USHORT:
        return ConvertSHORT(Load<uint16_t>(cell), cellType == CTYPE_SSHORT, to);
    case CTYPE_SLONG:
    case CTYPE_ULONG:
        return ConvertLONG(Load<uint32_t>(cell), cellType == CTYPE_SLONG, to);
    case CTYPE_FLOAT:
        return ConvertFLOAT(Load<float>(cell), to);
    case CTYPE_DOUBLE:
        return ConvertDOUBLE(Load<double>(cell), to);
    case CTYPE_DATE:
        return ConvertDATE(cell, to);
    case CTYPE_TIME:
        return ConvertTIME(cell, 0, 0, to);
    case CTYPE_TIME2: {
        uint32_t fraction;
        std::memcpy(&fraction, cell + 8, sizeof fraction);
        return ConvertTIME(cell, fraction, scale, to);
    }
    case CTYPE_TIMESTAMP:
        return ConvertTIMESTAMP(cell, scale, to);
    default:
        *error = conv::kRestrictedType;
        return SQL_ERROR;
    }
}

// The size of a fixed-size cell whose bytes are the C type's own value
// (an integer of the same width and sign, a double, a date or timestamp
// structure), which its converter copies as they are; 0 for the others.
[[gnu::always_inline]] inline int64_t SameFormSize(uint32_t cellType, int16_t cType)
{
    switch (cellType) {
    case CTYPE_SSHORT:
        return cType == SQL_C_SSHORT || cType == SQL_C_SHORT ? 2 : 0;
    case CTYPE_SLONG:
        return cType == SQL_C_SLONG || cType == SQL_C_LONG ? 4 : 0;
    case CTYPE_DOUBLE:
        return cType == SQL_C_DOUBLE ? 8 : 0;
    case CTYPE_DATE:
        return cType == SQL_C_TYPE_DATE || cType == SQL_C_DATE ? 6 : 0;
    case CTYPE_TIMESTAMP:
        return cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TIMESTAMP ? 16 : 0;
    default:
        return 0;
    }
}

// Narrow text of n bytes into a text target whose buffer holds it and its
// terminator: its length, its bytes and the terminator, as CopyOutChar
// writes a whole value (01004 pending from earlier in the call stays).
SQLRETURN WholeTextOut(const uint8_t *text, int64_t n, const ConvTarget &to)
{
    if (to.lengthPtr)
        *to.lengthPtr = n;
    auto *out = static_cast<uint8_t *>(to.data);
    if (n > 0)
        std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = 0;
    return *to.error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// An 8-byte integer (a bookmark, a BIGINT) into a byte-string target.  Part
// of an integer is no value, so it is never cut: a buffer length of 0 only
// reports the length (01004), a buffer that cannot hold the 8 bytes is
// refused with S1090, and nothing beyond the buffer length is written.
SQLRETURN IntegerBytesOut(const void *bytes, const BoundColumn &b, uint32_t *error)
{
    constexpr int64_t n = 8;
    if (b.bufferLength > 0 && b.bufferLength < n) {
        *error = conv::kBufferLength;
        return SQL_ERROR;
    }
    return CopyOutChar(bytes, n, n, 0, false, false, b.data, b.bufferLength, b.lengthPtr, error);
}

// The bookmark of row `row` of `data`.  A forward-only cursor's rows are
// numbered as it delivers them, and the number is the bookmark: the
// application can tell its rows apart and keep them, though such a cursor
// fetches by no bookmark.  `data` is the rowset's rows, or the row block of
// a fetch of one row at a time, whose current row is the one delivered.
SQLRETURN GetBookmark(Stmt *stmt, uint32_t row, const BoundColumn &b, const Dataset *data)
{
    uint32_t bookmark = 0;
    if (stmt->st_cursor.cursorType == SQL_CURSOR_FORWARD_ONLY) {
        const uint64_t number = stmt->st_rowNumber + (data == &stmt->st_rowBlock ? 0 : row);
        bookmark = static_cast<uint32_t>(number);
    } else if (const uint32_t rc = SCS_GetBookmark(&stmt->st_cursor, row, &bookmark)) {
        return Fail(stmt, rc);
    }
    return BookmarkToBinding(stmt, bookmark, b);
}

}  // namespace

SQLRETURN BookmarkToBinding(Stmt *stmt, uint32_t bookmark, const BoundColumn &b)
{
    if (b.cType != SQL_C_BINARY && b.cType != SQL_C_UBIGINT)
        return Fail(stmt, conv::kProgramType);
    if (!b.data)
        return Fail(stmt, conv::kInvalidArgument);
    const int64_t value = static_cast<int32_t>(bookmark);
    if (b.indicatorPtr)
        *b.indicatorPtr = 0;
    // A variable-length bookmark is binary data: a short buffer takes its
    // first bytes, with the whole length and 01004.
    if (b.cType == SQL_C_BINARY)
        return CopyOutChar(&value, sizeof value, sizeof value, 0, false, true, b.data, b.bufferLength, b.lengthPtr,
                           &stmt->st_error);
    std::memcpy(b.data, &value, sizeof value);
    if (b.lengthPtr)
        *b.lengthPtr = sizeof value;
    return SQL_SUCCESS;
}

namespace {

// Bytes of the long-value piece in the statement's cache: a long cell's
// block, or the bytes themselves.
const uint8_t *PieceBytes(const PieceState &piece)
{
    const auto *value = static_cast<const uint8_t *>(piece.value);
    if (value && DatasetIsLongType(piece.cellType))
        return static_cast<const uint8_t *>(LongCellBlock(value));
    return value;
}

// Size in bytes of the next long-value piece to ask for: one that the
// buffer takes whole with its terminator, since the layer hands out each
// piece once.  A wide piece is whole 16-bit units.  Narrow text into a wide
// target needs at most one unit a byte, so (L - 2) / 2 bytes fit; a wide
// piece of (L - 1) / 4 units fits as text too, as UTF-8 of up to three
// bytes a unit.  Bytes as hexadecimal text take two digits each.
uint32_t PieceSize(int16_t cType, int64_t L, uint32_t cellType)
{
    if (L <= 0)
        return 0;
    const bool wideCell = IsWideCell(cellType);
    if (IsBinaryCell(cellType) && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR)) {
        const int64_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        return static_cast<uint32_t>(std::clamp<int64_t>((L - unit) / unit / 2, 0, UINT32_MAX));
    }
    int64_t p = L;
    switch (cType) {
    case SQL_C_CHAR:
        p = L - 1;
        break;
    case SQL_C_WCHAR:
        p = wideCell ? (L - 1) / 2 : (L - 2) / 2;
        break;
    case SQL_C_BINARY:
        break;
    default:
        return static_cast<uint32_t>(std::min<int64_t>(L, UINT32_MAX));
    }
    if (wideCell) {
        p /= 2;
        if (cType != SQL_C_BINARY)
            p &= ~int64_t{1};
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, UINT32_MAX));
}

}  // namespace

// --- the statement's long-value cache ----------------------------------------------

uint32_t StmtFetchColumnValue(Stmt *stmt, uint32_t maximum, int32_t cType)
{
    PieceState &piece = stmt->st_piece;
    ColumnValueFree(&piece);
    const auto fn = OpFind<OpSlot::DRV_GetLongData>(*stmt->st_ops);
    if (!fn)
        return conv::kNotCapable;
    void *value = nullptr;
    uint32_t bytes = 0, cellType = 0;
    int32_t total = 0;
    if (const uint32_t rc = fn(stmt->st_agentStmt, piece.column, piece.rowPlus1, maximum, &value,
                               &bytes, &cellType, &total)) {
        StmtAgentMessages(stmt);
        return rc;
    }
    piece.value = value;
    piece.cellType = cellType;
    piece.bytesLeft = bytes;
    piece.totalLength = total;
    if (bytes > 0) {
        piece.valid = 1;
        return 0;
    }
    return total != 0 && maximum == 0 ? uint32_t{0} : uint32_t{conv::kNoMoreData};
}

// --- GetColumn -----------------------------------------------------------------

namespace {

// Text of an optional minus sign and 1 to 18 digits without leading zeros
// (or "0" alone): its value.  Anything else is left to the converters.
bool PlainInteger(const char *text, int64_t n, int64_t *out)
{
    const bool negative = n > 0 && text[0] == '-';
    const int64_t first = negative ? 1 : 0;
    const int64_t digits = n - first;
    if (digits < 1 || digits > 18 || (text[first] == '0' && (digits > 1 || negative)))
        return false;
    int64_t x = 0;
    for (int64_t i = first; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (d > 9)
            return false;
        x = x * 10 + static_cast<int64_t>(d);
    }
    *out = negative ? -x : x;
    return true;
}

}  // namespace

namespace {

// The driver's form is fixed when it is built; asked once, not for every
// text cell read straight.
const bool g_unicodeForm = ThisDriverForm().unicode;

// NarrowTextIsUtf8 without the call.
inline bool NarrowIsUtf8() { return g_unicodeForm || cp_is_utf8(); }

[[gnu::always_inline]] inline bool DirectCell(Stmt *stmt, uint32_t row, uint16_t c, int16_t cType, void *target,
                                              int64_t length, int64_t *lengthPtr, int64_t *indicatorPtr,
                                              const Dataset *data, SQLRETURN *rc)
{
    // Only what GetColumn would do in a few steps: a new cell of a plain
    // result row, with a value, no warning pending and no trace.
    const PieceState &piece = stmt->st_piece;
    if (c == 0 || c > data->columnsInUse || c > stmt->st_colCount || !stmt->st_colDescs || !target ||
        row >= data->rowsInUse || stmt->st_error != 0 || piece.valid ||
        (piece.column == c && piece.rowPlus1 == row + 1))
        return false;
    const Coldata &column = data->columns[c - 1];
    if (column.indicators[row] != kIndValue || TraceOn())
        return false;
    const uint8_t *cell = DatasetCell(column, row);
    const uint32_t type = column.type;
    int64_t n;
    if (type == CTYPE_VCHR && cType == SQL_C_CHAR) {
        n = static_cast<int64_t>(strnlen(reinterpret_cast<const char *>(cell), column.width));
        if (n >= length || (stmt->st_maxLength != 0 && static_cast<uint64_t>(n) > stmt->st_maxLength) ||
            (!NarrowIsUtf8() && ascii_prefix(reinterpret_cast<const char *>(cell), n) != n))
            return false;
        auto *out = static_cast<uint8_t *>(target);
        if (n > 0)
            std::memcpy(out, cell, static_cast<size_t>(n));
        out[n] = 0;
    } else if ((type == CTYPE_VCHR || type == CTYPE_VCHR2) &&
               (cType == SQL_C_SLONG || cType == SQL_C_LONG || cType == SQL_C_SBIGINT)) {
        // A BIGINT or a decimal without a fraction, as the plain digits its
        // cell holds, into an integer that takes it whole.
        const int32_t sqlType = stmt->st_colDescs[c - 1].sqlType;
        if (sqlType != SQL_BIGINT && sqlType != SQL_DECIMAL && sqlType != SQL_NUMERIC)
            return false;
        const CellBytes v = CellValue(column, cell);
        int64_t x;
        if (!PlainInteger(reinterpret_cast<const char *>(v.start), v.length, &x))
            return false;
        if (cType == SQL_C_SBIGINT) {
            n = sizeof x;
            std::memcpy(target, &x, sizeof x);
        } else {
            if (x < INT32_MIN || x > INT32_MAX)
                return false;
            const auto y = static_cast<int32_t>(x);
            n = sizeof y;
            std::memcpy(target, &y, sizeof y);
        }
    } else if (type == CTYPE_FLOAT && cType == SQL_C_DOUBLE) {
        const int32_t sqlType = stmt->st_colDescs[c - 1].sqlType;
        if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC)
            return false;
        const auto x = static_cast<double>(Load<float>(cell));
        n = sizeof x;
        std::memcpy(target, &x, sizeof x);
    } else {
        n = SameFormSize(type, cType);
        if (n == 0)
            return false;
        if (type == CTYPE_DOUBLE) {
            const int32_t sqlType = stmt->st_colDescs[c - 1].sqlType;
            if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC)
                return false;
        }
        // Copies of a size known here: a few moves, not a call.
        switch (n) {
        case 2:
            std::memcpy(target, cell, 2);
            break;
        case 4:
            std::memcpy(target, cell, 4);
            break;
        case 6:
            std::memcpy(target, cell, 6);
            break;
        case 8:
            std::memcpy(target, cell, 8);
            break;
        default:
            std::memcpy(target, cell, 16);
            break;
        }
    }
    if (indicatorPtr)
        *indicatorPtr = 0;
    if (lengthPtr)
        *lengthPtr = n;
    PieceState &p = stmt->st_piece;
    p.column = c;
    p.rowPlus1 = static_cast<uint16_t>(row + 1);
    p.bytesLeft = 0;
    p.trailBytes = 0;
    p.cellType = type;
    *rc = SQL_SUCCESS;
    return true;
}

}  // namespace

bool GetColumnDirect(Stmt *stmt, uint32_t row, uint16_t c, int16_t cType, void *target, int64_t length,
                     int64_t *lengthPtr, int64_t *indicatorPtr, const Dataset *data, SQLRETURN *rc)
{
    return DirectCell(stmt, row, c, cType, target, length, lengthPtr, indicatorPtr, data, rc);
}

bool GetDataDirect(Stmt *stmt, GetDataArgs &a, SQLRETURN *rc)
{
    // A cell of the current row of a plain result (no rowset of a scrolling
    // cursor), the common case, when its form allows.
    const uint32_t next = stmt->st_nextRow;
    return a.bufferLength >= 0 && stmt->st_state == kStmtHasResult && !stmt->st_cursor.rowset && next != 0 &&
           next <= stmt->st_rowBlock.rowsInUse &&
           DirectCell(stmt, next - 1u, a.column, a.cType, a.value, a.bufferLength, a.indicator, a.indicator,
                      &stmt->st_rowBlock, rc);
}

SQLRETURN GetDataImpl(Stmt *stmt, GetDataArgs &a)
{
    if (a.bufferLength < 0)
        return Fail(stmt, conv::kBufferLength);
    // Straight from its cell when its form allows, otherwise as StmtGetData
    // reads it.
    if (SQLRETURN rc; GetDataDirect(stmt, a, &rc))
        return rc;
    return StmtGetData(stmt, a.column, a.cType, a.value, a.bufferLength, a.indicator);
}

SQLRETURN GetColumn(Stmt *stmt, uint32_t row, BoundColumn *binding, const Dataset *data)
{
    BoundColumn &b = *binding;
    bool outputParam = false;
    if (stmt->st_error == conv::kOutputParams) {
        stmt->st_error = 0;
        outputParam = true;
    }

    const uint16_t c = b.column;
    // The descriptor record that describes the application's buffer: an
    // output parameter's own in the APD, else the column's in the ARD.
    const auto record = [&]() -> const DescRecord * {
        return outputParam ? DescRecGet(stmt->st_apd, b.record) : DescRecGet(stmt->st_ard, c);
    };
    if ((c == 0 && !stmt->st_cursor.useBookmarks) || c > data->columnsInUse) {
        if (TraceOn())
            DebugLog("GetColumn: col out of range (%d,%d)", c, data->columnsInUse);
        return Fail(stmt, conv::kColumnRange);
    }
    if (c == 0)
        return GetBookmark(stmt, row, b, data);

    const Coldata &column = data->columns[c - 1];
    PieceState &piece = stmt->st_piece;
    const bool continuing = piece.column == c && piece.rowPlus1 == row + 1;
    uint16_t indicator = kIndNull;
    if (continuing && row < data->rowsInUse)
        indicator = column.indicators[row];

    if (continuing) {
        if (indicator != kIndLongPending && piece.bytesLeft == 0 && piece.trailBytes == 0)
            return SQL_NO_DATA;
        int16_t t = b.cType;
        if (t == kCTypeArd) {
            // SQL_ARD_TYPE goes on in the type its record names.
            const DescRecord *rec = record();
            t = rec ? rec->concise_type : int16_t{kCTypeDefault};
        }
        if (t == kCTypeDefault)
            t = static_cast<int16_t>(piece.cType);
        else if (t != piece.cType)
            return SQL_NO_DATA;
        if (!b.data)
            return Fail(stmt, conv::kInvalidArgument);
        const ConvTarget to{t, b.data, b.bufferLength, b.lengthPtr, &stmt->st_error};
        if (indicator == kIndLongPending) {
            const uint32_t rc = StmtFetchColumnValue(stmt, PieceSize(t, b.bufferLength, column.type), t);
            if (rc == conv::kNoMoreData)
                return SQL_NO_DATA;
            if (rc)
                return Fail(stmt, rc);
            const uint8_t *start = PieceBytes(piece);
            const int64_t a = piece.bytesLeft;
            const SQLRETURN r = ConvertBytes(piece.cellType, start, a, piece.totalLength, to);
            KeepRemainder(piece, r, piece.cellType, to, start, a, true);
            return r;
        }
        if (piece.trailBytes != 0)
            return ContinueAfterSplitCharacter(piece, to);
        const auto *start = static_cast<const uint8_t *>(piece.value);
        const int64_t a = piece.bytesLeft;
        const SQLRETURN r = ConvertBytes(piece.cellType, start, a, a, to);
        KeepRemainder(piece, r, piece.cellType, to, start, a, false);
        return r;
    }

    // A new cell.
    if (b.indicatorPtr)
        *b.indicatorPtr = 0;
    if (row >= data->rowsInUse) {
        if (TraceOn())
            DebugLog("GetColumn: row out of range (%d,%d)", row, data->rowsInUse);
        return Fail(stmt, conv::kCursorState);
    }
    indicator = column.indicators[row];

    int32_t scale = 0;
    const ColumnInfo *desc = nullptr;
    if (outputParam && stmt->st_returnValue) {
        scale = b.scale;
    } else {
        // Described once a result: the call only for the first cell.
        const ColumnInfo *descs = stmt->st_colDescs ? stmt->st_colDescs : StmtColDescs(stmt);
        if (!descs) {
            if (stmt->st_error == 0)
                stmt->st_error = conv::kColumnRange;
            return SQL_ERROR;
        }
        // A procedure call is described by its parameters: an output
        // parameter's description is its own parameter's, where `c` only
        // numbers it among the outputs.
        const uint16_t described = outputParam ? b.record : c;
        if (described >= 1 && described <= stmt->st_colCount) {
            desc = &descs[described - 1];
            scale = desc->decimalDigits;
        }
    }
    const int32_t sqlType = desc ? desc->sqlType : 0;
    // A value the data source could not deliver fails its cell alone: the
    // other cells of its row, and the other rows, are read as they are.
    if (indicator == kIndValueError || indicator == kIndDateError)
        return Fail(stmt, indicator == kIndDateError ? conv::kDateOverflow : conv::kOutOfRange);

    // SQL_C_DEFAULT, and SQL_C_BINARY on a BIGINT column, which delivers the
    // 8-byte integer.
    bool integerBytes = false;
    auto resolve = [&](int16_t type) -> int16_t {
        if (type == kCTypeDefault) {
            const Envr *env = stmt->st_conn->cn_env;
            return AppDefaultCType(sqlType, env ? env->ev_odbcVersion : 2);
        }
        if (type == SQL_C_BINARY && sqlType == SQL_BIGINT) {
            integerBytes = true;
            return SQL_C_SBIGINT;
        }
        return type;
    };
    int16_t t = resolve(b.cType);
    if (b.cType == kCTypeDefault && b.bufferLength == 0)
        b.bufferLength = CTypeSize(t);

    if (piece.valid)
        ColumnValueFree(&piece);
    piece.column = c;
    piece.rowPlus1 = static_cast<uint16_t>(row + 1);
    piece.bytesLeft = 0;
    piece.trailBytes = 0;

    int16_t numericScale = 0;
    uint32_t numericPrecision = 0;
    int16_t secondsPrecision = 6;
    int32_t leadingPrecision = 0;
    if (t == kCTypeArd || t == SQL_C_NUMERIC || IsIntervalType(t)) {
        const DescRecord *rec = record();
        if (t == kCTypeArd) {
            // A record never set has the default type, SQL_C_DEFAULT.
            t = resolve(rec ? rec->concise_type : int16_t{kCTypeDefault});
        }
        if (t == SQL_C_NUMERIC && rec) {
            numericScale = rec->scale;
            numericPrecision = static_cast<uint32_t>(std::max<int16_t>(rec->precision, 0));
        }
        // An interval structure of the record's own type counts its
        // fraction in the record's seconds precision (a binding's, or
        // SQL_ARD_TYPE's).  Its leading field holds the digits of the
        // leading precision the application gave the record; the default
        // that a type brings (2) bounds nothing but the field's 32 bits,
        // so that a binding of an interval type alone takes any value.
        if (IsIntervalType(t) && rec && rec->concise_type == t) {
            secondsPrecision = rec->precision;
            leadingPrecision = rec->leading_given ? rec->datetime_interval_precision : 0;
        }
    }

    if (indicator == kIndNull) {
        if (!b.indicatorPtr)
            return Fail(stmt, conv::kIndicatorNeeded);
        *b.indicatorPtr = SQL_NULL_DATA;
        // A BIGINT asked for as bytes clears the byte buffer the
        // application gave, not the 8 bytes of the integer.
        NullTargetClear(&b, integerBytes ? int16_t{SQL_C_BINARY} : t);
        return SQL_SUCCESS;
    }

    if (indicator == kIndLongPending) {
        piece.cType = t;
        if (!b.data)
            return Fail(stmt, conv::kInvalidArgument);
        const uint32_t rc = StmtFetchColumnValue(
            stmt, PieceSize(t, b.bufferLength, column.type), t);
        if (rc == conv::kNoMoreData) {
            if (piece.totalLength != -1)
                return SQL_NO_DATA;
            if (!b.indicatorPtr)
                return Fail(stmt, conv::kIndicatorNeeded);
            *b.indicatorPtr = SQL_NULL_DATA;
            NullTargetClear(&b, t);
            return SQL_SUCCESS;
        }
        if (rc)
            return Fail(stmt, rc);
        const ConvTarget to{t, b.data, b.bufferLength, b.lengthPtr, &stmt->st_error};
        const uint8_t *start = PieceBytes(piece);
        const int64_t a = piece.bytesLeft;
        const SQLRETURN r = ConvertBytes(piece.cellType, start, a, piece.totalLength, to);
        KeepRemainder(piece, r, piece.cellType, to, start, a, true);
        return r;
    }

    piece.cellType = column.type;
    if (!b.data)
        return Fail(stmt, conv::kInvalidArgument);
    if (column.type == 0 || column.type > kCtypeCount)
        return Fail(stmt, conv::kRestrictedType);

    const uint8_t *cell = DatasetCell(column, row);
    int64_t integer = 0;
    ConvTarget to{t,           b.data,           b.bufferLength,   b.lengthPtr, &stmt->st_error,
                  numericScale, numericPrecision, secondsPrecision, leadingPrecision};
    if (integerBytes) {
        // Converted into an 8-byte integer first, then delivered as bytes.
        to.data = &integer;
        to.bufferLength = sizeof integer;
        to.lengthPtr = nullptr;
    }

    SQLRETURN r;
    if (IsTextLikeConverter(column.type)) {
        const CellBytes v = outputParam ? CellValue(column, cell)
                                        : CutToMaxLength(stmt->st_maxLength, sqlType, column.type, CellValue(column, cell));
        // A number the server computed has as many digits as it gives it,
        // whatever its description's scale: text and floating targets get
        // all of them under their own buffer rules, and the numeric and
        // integer targets cut or refuse by their own limits, not the
        // description's.
        if (column.type == CTYPE_VCHR && t == SQL_C_CHAR && v.length < b.bufferLength && !TraceOn() &&
            (NarrowTextIsUtf8() || ascii_prefix(reinterpret_cast<const char *>(v.start), v.length) == v.length))
            // Narrow text that the buffer holds whole, in the application's
            // form already: what ConvertCHAR would write, without its steps.
            return WholeTextOut(v.start, v.length, to);
        if (IsNarrowTextCell(column.type) && IsIntervalType(sqlType))
            // An interval column delivered as text.
            r = ConvertIntervalText(reinterpret_cast<const char *>(v.start), v.length, sqlType, to);
        else if (IsNarrowTextCell(column.type) && IsDateTimeType(sqlType) && IsDateTimeType(t))
            // A date-time column delivered as text (one with a time zone).
            r = ConvertDateTimeText(reinterpret_cast<const char *>(v.start), v.length, sqlType, to);
        else if (IsNarrowTextCell(column.type) && IsDateTimeType(sqlType) &&
                 (t == SQL_C_CHAR || t == SQL_C_WCHAR) && !DateTimeTextFits(sqlType, to))
            // Its text as a date-time's is cut: never within the date or time.
            return Fail(stmt, conv::kOutOfRange);
        else if (IsNarrowTextCell(column.type) && IsNumberAsText(sqlType) && t == SQL_C_BINARY &&
                 v.length > b.bufferLength)
            // A number as bytes is whole or nothing.
            return Fail(stmt, conv::kOutOfRange);
        else if (IsNarrowTextCell(column.type) && IsNumberAsText(sqlType) &&
                 (t == SQL_C_CHAR || t == SQL_C_WCHAR) &&
                 !WholeDigitsFit(reinterpret_cast<const char *>(v.start), v.length, to))
            // A number delivered as text (DECIMAL, BIGINT) loses no whole
            // digit to a short buffer.
            return Fail(stmt, conv::kOutOfRange);
        else
            r = ConvertBytes(column.type, v.start, v.length, v.length, to);
        // Only a cut value leaves a rest (a new cell starts without one).
        if (!integerBytes && r == SQL_SUCCESS_WITH_INFO)
            KeepRemainder(piece, r, column.type, to, v.start, v.length, false);
    } else {
        const bool scaledReal = (column.type == CTYPE_DOUBLE || column.type == CTYPE_FLOAT) &&
                                (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC);
        const auto convert = [&](const ConvTarget &target) {
            if (scaledReal) {
                // An exact decimal carried in a real (MONEY): read as the
                // decimal it holds, not as the nearest binary fraction.
                const double x = column.type == CTYPE_DOUBLE ? Load<double>(cell) : Load<float>(cell);
                return ConvertScaledReal(x, static_cast<int16_t>(scale), target);
            }
            return ConvertFixed(column.type, cell, scale, target, target.error);
        };
        if (const int64_t size = SameFormSize(column.type, t);
            !scaledReal && size > 0 && !integerBytes && !TraceOn()) {
            // The cell is the target's own form: copied as its converter would.
            r = WriteFixed(cell, size, to);
        } else {
            r = convert(to);
        }
        if (r == SQL_SUCCESS_WITH_INFO && !integerBytes && (t == SQL_C_CHAR || t == SQL_C_WCHAR) &&
            stmt->st_error == conv::kTruncated) {
            // Its text was cut: the whole text is kept, and the next call
            // for the cell goes on with the rest, as for character data.
            int64_t length = 0;
            uint32_t error = 0;
            const ConvTarget whole{SQL_C_CHAR, piece.text, sizeof piece.text, &length, &error};
            if (convert(whole) == SQL_SUCCESS && length > 0 && length < static_cast<int64_t>(sizeof piece.text))
                KeepRemainder(piece, r, CTYPE_CHR, to, reinterpret_cast<const uint8_t *>(piece.text), length,
                              false);
        }
    }

    if (integerBytes && r != SQL_ERROR) {
        const SQLRETURN copied = IntegerBytesOut(&integer, b, &stmt->st_error);
        r = copied == SQL_ERROR ? copied : std::max(r, copied);
    }
    return r;
}

// --- copying out -------------------------------------------------------------------

namespace {

// The truncation rules shared by the four copy-out routines, in units of
// the source: how many units to write, or a refusal.
struct CopyPlan {
    int64_t units;   // units of the source to write
    bool terminate;  // write a terminator after them
    bool refused;    // 22003: nothing is written
};

CopyPlan PlanCopy(int64_t n, int64_t a, int64_t t, bool terminate, bool allowTruncation,
                  int64_t roomUnits, int64_t roomForTerminator, uint32_t *error)
{
    const int64_t need = n + (terminate ? 1 : 0);
    if (need > roomUnits) {
        if (!allowTruncation) {
            *error = conv::kOutOfRange;
            return {0, false, true};
        }
        *error = conv::kTruncated;
        const int64_t units = terminate ? roomForTerminator : roomUnits;
        return {std::max<int64_t>(units, 0), terminate && units >= 0, false};
    }
    if (t != SQL_NO_TOTAL && t > a)
        *error = conv::kTruncated;
    return {n, terminate, false};
}

SQLRETURN Finish(const uint32_t *error)
{
    return *error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

SQLRETURN CopyOutChar(const void *source, int64_t n, int64_t a, int64_t t, bool terminate,
                      bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                      uint32_t *error)
{
    if (lengthOut)
        *lengthOut = t != 0 ? t : n;
    auto *out = static_cast<uint8_t *>(target);
    if (n == a && (t == 0 || t == n) && size > n) {
        // A whole value with room to spare, as nearly every fetched one is.
        if (n > 0)
            std::memcpy(out, source, static_cast<size_t>(n));
        if (terminate)
            out[n] = 0;
        return Finish(error);
    }
    if (size <= 0) {
        *error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    const CopyPlan plan = PlanCopy(n, a, t, terminate, allowTruncation, size, size - 1, error);
    if (plan.refused)
        return SQL_ERROR;
    if (plan.units > 0)
        std::memcpy(out, source, static_cast<size_t>(plan.units));
    if (plan.terminate)
        out[plan.units] = 0;
    return Finish(error);
}

SQLRETURN CopyOutWideToChar(const char16_t *source, int64_t n, int64_t a, int64_t t,
                            bool terminate, bool allowTruncation, void *target, int64_t size,
                            int64_t *lengthOut, uint32_t *error)
{
    if (lengthOut)
        *lengthOut = t != 0 ? t : n;
    if (size <= 0) {
        *error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    const CopyPlan plan = PlanCopy(n, a, t, terminate, allowTruncation, size, size - 1, error);
    if (plan.refused)
        return SQL_ERROR;
    auto *out = static_cast<uint8_t *>(target);
    const auto *in = reinterpret_cast<const uint8_t *>(source);
    for (int64_t i = 0; i < plan.units; ++i) {
        char16_t unit;
        std::memcpy(&unit, in + 2 * i, sizeof unit);
        out[i] = cp_wide_to_byte(unit);
    }
    if (plan.terminate)
        out[plan.units] = 0;
    return Finish(error);
}

SQLRETURN CopyOutCharToWide(const char *source, int64_t n, int64_t a, int64_t t, bool terminate,
                            bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                            uint32_t *error)
{
    if (lengthOut) {
        const int64_t chars = t != 0 ? t : n;
        *lengthOut = chars == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * chars;
    }
    // A buffer without room for one 16-bit unit takes nothing at all (a
    // value that may not be cut is refused below).
    if (size <= 0 || (terminate && size < 2 && allowTruncation)) {
        *error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    const CopyPlan plan =
        PlanCopy(n, a, t, terminate, allowTruncation, size / 2, (size - 2) / 2, error);
    if (plan.refused)
        return SQL_ERROR;
    auto *out = static_cast<uint8_t *>(target);
    for (int64_t i = 0; i < plan.units; ++i)
        PutUnit(out, i, cp_byte_to_wide(static_cast<unsigned char>(source[i])));
    if (plan.terminate)
        PutUnit(out, plan.units, 0);
    return Finish(error);
}

namespace {

// The copy-outs that change the text's form, in whole characters: the
// length is the target's, measured over the whole value (SQL_NO_TOTAL when
// it goes on beyond this piece), and `convert`(room in target units, out)
// does the work.  A terminator takes one target unit of `unitBytes`.
template <class Convert>
SQLRETURN CopyOutConverted(int64_t a, int64_t t, int64_t unitBytes, bool terminate, void *target,
                           int64_t size, int64_t *lengthOut, uint32_t *error, Convert convert)
{
    if (t == 0)
        t = a;
    const bool partial = t == SQL_NO_TOTAL || t > a;
    // The whole length: a value converted whole has told it already, so
    // only a cut one is measured again.
    auto wholeLength = [&](const TextSpan *done) {
        if (partial)
            return int64_t{SQL_NO_TOTAL};
        return unitBytes * (done && done->consumed == a ? done->produced : convert(-1, nullptr).produced);
    };
    const int64_t terminator = terminate ? unitBytes : 0;
    if (size < std::max<int64_t>(terminator, 1)) {
        if (lengthOut)
            *lengthOut = wholeLength(nullptr);
        *error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    auto *out = static_cast<uint8_t *>(target);
    const TextSpan s = convert((size - terminator) / unitBytes, out);
    if (terminate)
        std::memset(out + unitBytes * s.produced, 0, static_cast<size_t>(unitBytes));
    if (lengthOut)
        *lengthOut = wholeLength(&s);
    if (s.consumed < a || partial)
        *error = conv::kTruncated;
    return Finish(error);
}

}  // namespace

SQLRETURN CopyOutUtf8ToWide(const char *source, int64_t a, int64_t t, void *target, int64_t size,
                            int64_t *lengthOut, uint32_t *error)
{
    return CopyOutConverted(a, t, 2, true, target, size, lengthOut, error, [&](int64_t room, uint8_t *out) {
        return utf8_to_utf16_span(source, a, room, out);
    });
}

SQLRETURN CopyOutWideToUtf8(const char16_t *source, int64_t a, int64_t t, void *target,
                            int64_t size, int64_t *lengthOut, uint32_t *error)
{
    return CopyOutConverted(a, t, 1, true, target, size, lengthOut, error, [&](int64_t room, uint8_t *out) {
        return utf16_to_utf8_span(source, a, room, reinterpret_cast<char *>(out));
    });
}

SQLRETURN CopyOutUtf8ToCodePage(const char *source, int64_t a, int64_t t, bool terminate,
                                void *target, int64_t size, int64_t *lengthOut, uint32_t *error)
{
    return CopyOutConverted(a, t, 1, terminate, target, size, lengthOut, error,
                            [&](int64_t room, uint8_t *out) {
                                return utf8_to_cp_span(source, a, room, reinterpret_cast<char *>(out));
                            });
}

SQLRETURN CopyOutWide(const void *source, int64_t n, int64_t a, int64_t t, bool terminate,
                      bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                      uint32_t *error)
{
    if (lengthOut)
        *lengthOut = t != 0 ? t : n;
    if (size <= 0 || (terminate && size < 2 && allowTruncation)) {
        *error = conv::kTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }
    // Counted in bytes, the terminator two of them.
    const int64_t need = n + (terminate ? 2 : 0);
    auto *out = static_cast<uint8_t *>(target);
    int64_t bytes = n;
    if (need > size) {
        if (!allowTruncation) {
            *error = conv::kOutOfRange;
            return SQL_ERROR;
        }
        *error = conv::kTruncated;
        bytes = (terminate ? size - 2 : size) & ~int64_t{1};
    } else if (t != SQL_NO_TOTAL && t > a) {
        *error = conv::kTruncated;
    }
    if (bytes > 0)
        std::memcpy(out, source, static_cast<size_t>(bytes));
    if (terminate)
        out[bytes] = out[bytes + 1] = 0;
    return Finish(error);
}

// --- small routines ------------------------------------------------------------------

void HexToBytes(uint8_t *target, const char *text, int64_t m)
{
    for (int64_t i = 0; i < m / 2; ++i)
        target[i] = static_cast<uint8_t>(16 * HexDigitValue(text[2 * i]) +
                                         HexDigitValue(text[2 * i + 1]));
}

void NullTargetClear(const BoundColumn *binding, int16_t cType)
{
    if (!binding->data)
        return;
    // A fixed-size target is the C type's size whatever the buffer length
    // says: in an array bound column-wise that is all the room a row has.
    const int64_t size = CTypeSize(cType);
    if (size > 0)
        std::memset(binding->data, 0, static_cast<size_t>(size));
    else if (binding->bufferLength > 0)
        std::memset(binding->data, 0, static_cast<size_t>(binding->bufferLength));
}

namespace {

struct CTypeLabel {
    int32_t cType;
    const char *name;
};

constexpr CTypeLabel kCTypeNames[] = {
    {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT"},
    {SQL_C_STINYINT, "SQL_C_STINYINT"},
    {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
    {SQL_C_ULONG, "SQL_C_ULONG"},
    {SQL_C_USHORT, "SQL_C_USHORT"},
    {SQL_C_SLONG, "SQL_C_SLONG"},
    {SQL_C_SSHORT, "SQL_C_SSHORT"},
    {SQL_C_GUID, "SQL_C_GUID"},
    {SQL_C_WCHAR, "SQL_C_WCHAR"},
    {SQL_C_BIT, "SQL_C_BIT"},
    {SQL_C_TINYINT, "SQL_C_TINYINT"},
    {SQL_C_BINARY, "SQL_C_BINARY"},
    {SQL_C_CHAR, "SQL_C_CHAR"},
    {SQL_C_NUMERIC, "SQL_C_NUMERIC"},
    {SQL_C_LONG, "SQL_C_LONG"},
    {SQL_C_SHORT, "SQL_C_SHORT"},
    {SQL_C_FLOAT, "SQL_C_FLOAT"},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE"},
    {SQL_C_DATE, "SQL_C_DATE"},
    {SQL_C_TIME, "SQL_C_TIME"},
    {SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP"},
    {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
    {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
    {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
};

}  // namespace

const char *CTypeName(int32_t cType)
{
    for (const CTypeLabel &label : kCTypeNames)
        if (label.cType == cType)
            return label.name;
    return "(unknown type)";
}
