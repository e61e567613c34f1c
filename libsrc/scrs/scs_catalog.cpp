// The lower layer's catalog for the cursor library (see scs_catalog.h).

#include "scrs/scs_catalog.h"

#include "drv_ingii/convert.h"
#include "drv_ingii/info.h"

#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "util/codepage.h"
#include "util/textspan.h"
#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Read takes a block with fewer rows than this as the last one. A result of 20 rows therefore
// needs three fetches: 10, 10 and an empty one.
constexpr uint16_t kFetchBlock = 10;
constexpr uint16_t kBestRowId = 1;      // SQL_BEST_ROWID
constexpr uint16_t kScopeCurrentRow = 0;
constexpr uint16_t kNoNulls = 0;
constexpr uint16_t kIndexUnique = 0;    // SQL_INDEX_UNIQUE
constexpr uint16_t kEnsure = 1;         // SQL_ENSURE

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

template <typename T>
T Prefix(const uint8_t *cell)
{
    // Copied bytewise because a value or length prefix inside a cell need not be aligned for T.
    T value;
    std::memcpy(&value, cell, sizeof value);
    return value;
}

template <typename T>
std::string Decimal(const uint8_t *cell)
{
    char digits[32];
    // The integer overloads of to_chars also cover the 8-bit types, so a byte of 0x41 gives "65"
    // and not "A". The longest text of the types used here, "-2147483648", has 11 characters.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, Prefix<T>(cell));
    return ec == std::errc() ? std::string(digits, end) : std::string();
}

// Narrow cells hold server text, UTF-8, in both driver forms.
std::string Narrow(const uint8_t *bytes, size_t length, bool codePage)
{
    const auto *text = reinterpret_cast<const char *>(bytes);
    if (!codePage)
        return std::string(text, length);
    // A single-byte code page needs one byte for a character that takes one or more in UTF-8, so
    // the input length is always enough room. The resize below cuts the text to what was produced.
    std::string out(length, '\0');
    const TextSpan span = utf8_to_cp_span(text, static_cast<int64_t>(length), static_cast<int64_t>(length), out.data());
    out.resize(static_cast<size_t>(span.produced));
    return out;
}

// UCS-2 units of a cell, up to the first zero unit.
std::string Wide(const uint8_t *bytes, size_t units, bool codePage)
{
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * i, sizeof unit);
        if (unit == 0)
            break;
        text += unit;
    }
    std::unique_ptr<char, FreeDeleter> out(codePage ? wide_to_ansi_dup(text.c_str()) : wide_to_utf8_strdup(text.c_str()));
    return out ? std::string(out.get()) : std::string();
}

// Length of a zero-terminated cell. A value that fills the whole cell has no terminator, and then
// the length is the cell's width.
size_t Bounded(const uint8_t *bytes, size_t room)
{
    const void *end = std::memchr(bytes, '\0', room);
    return end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - bytes) : room;
}

}  // namespace

bool ScsCatalogCellText(const Coldata &column, uint32_t row, bool codePage, std::string &text)
{
    const uint8_t *cell = DatasetCell(column, row);
    const size_t width = column.width;
    switch (column.type) {
    case CTYPE_CHR:
    case CTYPE_VCHR:
        text = Narrow(cell, Bounded(cell, width), codePage);
        return true;
    case CTYPE_VCHR1:
        // The length prefix is limited to the bytes behind it, so a prefix larger than the cell
        // cannot lead the read past its end. In a cell of width 11 at most 10 bytes are taken. The
        // two- and four-byte prefixes below follow the same rule.
        text = Narrow(cell + 1, std::min<size_t>(Prefix<uint8_t>(cell), width - 1), codePage);
        return true;
    case CTYPE_VCHR2:
        text = Narrow(cell + 2, std::min<size_t>(Prefix<uint16_t>(cell), width - 2), codePage);
        return true;
    case CTYPE_VCHR4:
        text = Narrow(cell + 4, std::min<size_t>(Prefix<uint32_t>(cell), width - 4), codePage);
        return true;
    case CTYPE_LVCHR: {
        // A long cell holds a reference to a block, so the length comes from the cell and not from
        // the column's width. A cell without a block gives an empty text, not NULL.
        const auto *block = static_cast<const uint8_t *>(LongCellBlock(cell));
        text = block ? Narrow(block, LongCellLength(cell), codePage) : std::string();
        return true;
    }
    case CTYPE_WCHR:
    case CTYPE_WVCHR:
        text = Wide(cell, width / 2, codePage);
        return true;
    case CTYPE_WVCHR4:
        // This prefix counts UTF-16 units, not bytes: a cell of width 24 has room for (24 - 4) / 2
        // = 10 units.
        text = Wide(cell + 4, std::min<size_t>(Prefix<uint32_t>(cell), (width - 4) / 2), codePage);
        return true;
    case CTYPE_WLVCHR: {
        const auto *block = static_cast<const uint8_t *>(LongCellBlock(cell));
        text = block ? Wide(block, LongCellLength(cell), codePage) : std::string();
        return true;
    }
    case CTYPE_BIT:
    case CTYPE_UTINY:
        text = Decimal<uint8_t>(cell);
        return true;
    case CTYPE_STINY:
        text = Decimal<int8_t>(cell);
        return true;
    case CTYPE_SSHORT:
        text = Decimal<int16_t>(cell);
        return true;
    case CTYPE_USHORT:
        text = Decimal<uint16_t>(cell);
        return true;
    case CTYPE_SLONG:
        text = Decimal<int32_t>(cell);
        return true;
    case CTYPE_ULONG:
        text = Decimal<uint32_t>(cell);
        return true;
    // The text is left as it was; Read turns the false into SCR_GENERAL_ERROR.
    default:
        return false;
    }
}

uint32_t ScsLowerCatalog::Read(uint32_t rc, KsCatalogRows &rows)
{
    // Taking the slot's own result lets each lookup pass its call straight in. When the slot
    // failed, nothing is fetched and the cursor is not closed.
    if (rc != 0)
        return rc;
    for (;;) {
        Dataset block{};
        rc = OpCall<OpSlot::DRV_Fetch>(lower_, stmt_, kFetchBlock, &block);
        // After a failed fetch the block's counts are not looked at, but the block is still freed
        // below.
        const uint32_t got = rc == 0 ? block.rowsInUse : 0;
        for (uint32_t r = 0; r < got && rc == 0; ++r) {
            // Every cell starts as nullopt, and a NULL cell is simply skipped.
            KsCatalogRow row(block.columnsInUse);
            for (uint16_t c = 0; c < block.columnsInUse && rc == 0; ++c) {
                const Coldata &column = block.columns[c];
                if (!IndHasValue(column.indicators[r]))
                    continue;
                std::string text;
                // The error ends both loops through their conditions, and the unfinished row is
                // still appended. The rows mean something only when the lookup returns 0.
                if (!ScsCatalogCellText(column, r, false, text))
                    rc = SCR_GENERAL_ERROR;
                row[c] = std::move(text);
            }
            rows.push_back(std::move(row));
        }
        DatasetFree(&block);
        if (rc != 0 || got < kFetchBlock)
            break;
    }
    // The statement serves the next lookup.
    const uint32_t closed = OpCall<OpSlot::DRV_CloseCursor>(lower_, stmt_);
    // The close runs after a failed read too, but its own error is reported only when the reading
    // succeeded.
    return rc != 0 ? rc : closed;
}

uint32_t ScsLowerCatalog::SpecialColumns(std::string_view catalog, std::string_view schema, std::string_view table,
                                         KsCatalogRows &rows)
{
    // The slots take zero-terminated strings, which a string_view does not promise. These copies
    // must live until the slot has returned.
    const std::string c(catalog), s(schema), t(table);
    const SpecialColumnsArgs args{c.c_str(), s.c_str(), t.c_str(), kBestRowId, kScopeCurrentRow, kNoNulls};
    // Declared before the call so that it ends only after Read has fetched everything and closed
    // the cursor.
    const ScsServerTextScope server(lower_, stmt_);
    return Read(OpCall<OpSlot::DRV_DDSpecialColumns>(lower_, stmt_, &args), rows);
}

uint32_t ScsLowerCatalog::Statistics(std::string_view catalog, std::string_view schema, std::string_view table,
                                     KsCatalogRows &rows)
{
    const std::string c(catalog), s(schema), t(table);
    const StatisticsArgs args{c.c_str(), s.c_str(), t.c_str(), kIndexUnique, kEnsure};
    const ScsServerTextScope server(lower_, stmt_);
    return Read(OpCall<OpSlot::DRV_DDStatistics>(lower_, stmt_, &args), rows);
}

uint32_t ScsLowerCatalog::PrimaryKeys(std::string_view catalog, std::string_view schema, std::string_view table,
                                      KsCatalogRows &rows)
{
    const std::string c(catalog), s(schema), t(table);
    // An empty catalog goes down as a null pointer here, as in Columns and Tables, while
    // SpecialColumns and Statistics pass the empty string.
    const char *names[] = {c.empty() ? nullptr : c.c_str(), s.c_str(), t.c_str()};
    const ScsServerTextScope server(lower_, stmt_);
    return Read(OpCall<OpSlot::DRV_DDPrimaryKeys>(lower_, stmt_, names), rows);
}

uint32_t ScsLowerCatalog::Columns(std::string_view catalog, std::string_view schemaPattern,
                                  std::string_view tablePattern, std::string_view columnPattern, KsCatalogRows &rows)
{
    const std::string c(catalog), s(schemaPattern), t(tablePattern), k(columnPattern);
    const char *names[] = {c.empty() ? nullptr : c.c_str(), s.c_str(), t.c_str(), k.c_str()};
    const ScsServerTextScope server(lower_, stmt_);
    return Read(OpCall<OpSlot::DRV_DDColumns>(lower_, stmt_, names), rows);
}

uint32_t ScsLowerCatalog::Tables(std::string_view catalog, std::string_view schemaPattern,
                                 std::string_view tablePattern, KsCatalogRows &rows)
{
    const std::string c(catalog), s(schemaPattern), t(tablePattern);
    const char *names[] = {c.empty() ? nullptr : c.c_str(), s.c_str(), t.c_str(), ""};
    const ScsServerTextScope server(lower_, stmt_);
    return Read(OpCall<OpSlot::DRV_DDTables>(lower_, stmt_, names), rows);
}

bool ScsNarrowIsCodePage() { return IINarrowIsCodePage(); }

std::string ScsServerTextOf(std::string_view narrow)
{
    if (!ScsNarrowIsCodePage())
        return std::string(narrow);
    // One byte of a single-byte code page becomes at most three bytes of UTF-8, as the euro sign
    // does.
    std::string out(3 * narrow.size(), '\0');
    out.resize(IICodePageToUtf8(narrow.data(), narrow.size(), out.data()));
    return out;
}

std::string ScsNarrowTextOf(std::string_view server)
{
    if (!ScsNarrowIsCodePage())
        return std::string(server);
    std::string out(server.size(), '\0');
    out.resize(IIUtf8ToCodePage(server.data(), server.size(), out.data(), out.size()));
    return out;
}

namespace {

constexpr uint32_t kServerTextOption = 0x32030000 | kOptionServerText;

}  // namespace

// set_ first says whether the option is needed at all, and after the constructor whether it was
// really switched on.
ScsServerTextScope::ScsServerTextScope(const OpTableRef &lower, uint32_t stmt)
    : lower_(lower), stmt_(stmt), set_(ScsNarrowIsCodePage())
{
    const uint32_t on = 1;
    // A failure is not reported; it only keeps the destructor from touching the option.
    if (set_)
        set_ = OpCall<OpSlot::DRV_SetInfo>(lower_, stmt_, kServerTextOption, &on) == 0;
}

ScsServerTextScope::~ScsServerTextScope()
{
    const uint32_t off = 0;
    // Switches the option off instead of restoring an earlier state, so two scopes on one
    // statement must not overlap: the end of the inner one would end the outer one's effect too.
    if (set_)
        (void)OpCall<OpSlot::DRV_SetInfo>(lower_, stmt_, kServerTextOption, &off);
}

// The option holds only for the prepare itself and is off again when this returns, so text the
// application gives later is read in its own form.
uint32_t ScsPrepareServerText(const OpTableRef &lower, uint32_t stmt, const char *text)
{
    const ScsServerTextScope server(lower, stmt);
    return OpCall<OpSlot::DRV_Prepare>(lower, stmt, text);
}
