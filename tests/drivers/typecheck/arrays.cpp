// Parameter arrays whose sets mix values the column takes with values it
// refuses: refused by a check the driver makes before sending (text longer
// than the column size, a fraction for an integer, a bit other than 0 or 1,
// a timestamp that is no timestamp or has more digits of fraction than the
// parameter's, whole digits beyond the SQL type's) and refused by the
// server ('x' for an integer, text longer than the column, a number beyond
// its digits).  Column-wise and row-wise,
// with and without a bind offset, through SQLExecute and SQLExecDirect,
// under autocommit and manual commit, NULLs among the sets, sets the
// operation array ignores, and the array run again without the sets up to
// a failing one.
//
// The model, from ODBC's rules for parameter arrays: the sets run in order
// up to the first set that fails, the ignored ones skipped.  The sets before
// it hold their rows and are SQL_PARAM_SUCCESS; it is SQL_PARAM_ERROR; the
// later ones are SQL_PARAM_UNUSED, and so is every ignored set, whatever its
// value.  The call answers SQL_ERROR with the failing value's SQLSTATE, a
// record whose row is that set's number (or SQL_ROW_NUMBER_UNKNOWN), and the
// processed count names the sets run, the failing one included.  Without a
// failing set every set that proceeds is a row.  What the table holds is
// read through libpq.
//
// A draw is a cell of family "sets": the column type, the C type and the
// parameter's SQL type, column size (p=) and digits (s=), the way it is
// bound (l=, the bits of Way) and the sets in the value, '|' between them,
// each "<what>:<text>": g a value the column takes, n NULL, dSTATE a value
// the driver refuses, sSTATE one the server refuses, with an i before it
// for a set the operation array ignores ("g:12|d22001:1.5|ig:7|s22018:x").
#include "drivers/typecheck/checker.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace typecheck {

namespace {


// How the array is bound and run.
enum Way : int {
    kRowWise = 1,       // row-wise (else column-wise)
    kDirect = 2,        // SQLExecDirect (else SQLPrepare and SQLExecute)
    kNoStatus = 4,      // no status array
    kNoProcessed = 8,   // no processed count
    kLengths = 16,      // the texts' lengths in octets (else SQL_NTS)
    kOperations = 32,   // an operation array, even when no set is ignored
    kRetry = 64,        // after a failing set, the array again without the sets up to it
    kManual = 128,      // autocommit off, the transaction committed after the array
    kOffset = 256,      // a bind offset
};

// One set of the array.
struct Set {
    char what = 'g';    // g, n, d (the driver refuses), s (the server refuses)
    std::string state;  // d, s: the SQLSTATE of the refusal
    bool ignored = false;
    std::string text;
};

std::vector<Set> ReadSets(const std::string &value)
{
    std::vector<Set> sets;
    size_t at = 0;
    while (at <= value.size() && !value.empty()) {
        size_t bar = value.find('|', at);
        if (bar == std::string::npos)
            bar = value.size();
        const std::string item = value.substr(at, bar - at);
        Set s;
        size_t i = 0;
        if (i < item.size() && item[i] == 'i') {
            s.ignored = true;
            ++i;
        }
        const size_t colon = item.find(':', i);
        if (i < item.size() && colon != std::string::npos) {
            s.what = item[i];
            s.state = item.substr(i + 1, colon - i - 1);
            s.text = item.substr(colon + 1);
            sets.push_back(s);
        }
        at = bar + 1;
    }
    return sets;
}

std::string WriteSets(const std::vector<Set> &sets)
{
    std::string out;
    for (const Set &s : sets) {
        if (!out.empty())
            out += '|';
        out += (s.ignored ? "i" : "") + std::string(1, s.what) + s.state + ":" + s.text;
    }
    return out;
}

// A column of the array and the values it takes and refuses through the
// parameter's SQL type, column size and digits.
struct Menu {
    const char *ddl;
    SQLSMALLINT sqlType;
};
constexpr Menu kMenus[] = {
    {"VARCHAR(10)", SQL_VARCHAR},
    {"NVARCHAR(8)", SQL_WVARCHAR},
    {"INTEGER", SQL_INTEGER},
    {"INTEGER", SQL_BIT},
    {"BOOLEAN", SQL_BIT},
    {"TIMESTAMP WITHOUT TIME ZONE", SQL_TYPE_TIMESTAMP},
    {"DECIMAL(5,2)", SQL_DECIMAL},
    {"SMALLINT", SQL_SMALLINT},
};

// ASCII letters.
std::string Letters(std::mt19937_64 &rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(Pick<int>(rng, 'a', 'z'));
    return s;
}

std::string Digits(std::mt19937_64 &rng, int n, bool lastNotZero)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(Pick<int>(rng, i + 1 == n && lastNotZero ? '1' : '0', '9'));
    return s;
}

std::string Timestamp(std::mt19937_64 &rng)
{
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", Pick<int>(rng, 1900, 2100), Pick<int>(rng, 1, 12),
                  Pick<int>(rng, 1, 28), Pick<int>(rng, 0, 23), Pick<int>(rng, 0, 59), Pick<int>(rng, 0, 59));
    return b;
}

// Text of `length` characters drawn from `letters` (UTF-8, one character
// each), counted in UTF-16 units when `units`; `beyondBmp` lets a
// character of two units in.
std::string Text(std::mt19937_64 &rng, int length, bool units, const std::vector<std::string> &letters,
                 bool beyondBmp = true)
{
    std::string s;
    for (int at = 0; at < length;) {
        std::string ch = letters[Pick<size_t>(rng, 0, letters.size() - 1)];
        bool astral = static_cast<unsigned char>(ch[0]) >= 0xF0;
        if (astral && (!beyondBmp || (units && at + 2 > length))) {
            ch = "q";
            astral = false;
        }
        s += ch;
        at += astral && units ? 2 : 1;
    }
    return s;
}

// A set of the column: what it is drawn as, and its text.
Set DrawSet(std::mt19937_64 &rng, const std::string &ddl, SQLSMALLINT sqlType, long size, int digits,
            const std::vector<std::string> &letters)
{
    Set s;
    const int kind = Pick<int>(rng, 0, 19);  // 0..11 good, 12..13 NULL, 14..16 the driver's, 17..19 the server's
    if (kind == 12 || kind == 13) {
        s.what = 'n';
        return s;
    }
    const bool good = kind < 12, driver = kind >= 14 && kind <= 16;
    if (ddl == "VARCHAR(10)" || ddl == "NVARCHAR(8)") {
        // The parameter's column size against the column's length; the
        // size counts UTF-16 units for a national SQL type, and so does
        // the length of a national column.
        const bool national = ddl == "NVARCHAR(8)";
        const long column = national ? 8 : 10;
        const bool units = sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR || sqlType == SQL_WLONGVARCHAR;
        if (good) {
            s.text = Text(rng, Pick<int>(rng, 0, static_cast<int>(std::min(size, column))), units || national, letters);
        } else if (driver || size <= column) {
            // The driver counts characters toward the column size, one
            // for a character beyond the BMP as well.
            s.what = 'd';
            s.state = "22001";
            s.text = Text(rng, static_cast<int>(size) + Pick<int>(rng, 1, 4), false, letters);
        } else {
            // Characters of one unit each, more than the column holds.
            s.what = 's';
            s.state = "22001";
            s.text = Text(rng, static_cast<int>(Pick<long>(rng, column + 1, size)), units, letters, false);
        }
        return s;
    }
    if (sqlType == SQL_BIT) {
        static const char *const kGood[] = {"0", "1", "1.0", " 1", "0.000", "-0"};
        static const struct {
            const char *text, *state;
        } kRefused[] = {{"2", "22003"}, {"-1", "22003"}, {"0.5", "22001"}, {"1.5", "22001"}, {"x", "22018"},
                        {"10", "22003"}};
        if (good) {
            s.text = kGood[Pick<int>(rng, 0, 5)];
        } else {
            const auto &r = kRefused[Pick<int>(rng, 0, 5)];
            s.what = 'd';
            s.state = r.state;
            s.text = r.text;
        }
        return s;
    }
    if (ddl == "INTEGER" || ddl == "SMALLINT") {
        const int most = ddl == "SMALLINT" ? 4 : 9;
        if (good) {
            s.text = (OneIn(rng, 3) ? "-" : "") + Digits(rng, Pick<int>(rng, 1, most), false);
            if (OneIn(rng, 5))
                s.text += "." + std::string(static_cast<size_t>(Pick<int>(rng, 1, 3)), '0');
        } else if (driver) {
            s.what = 'd';
            s.state = "22001";
            s.text = (OneIn(rng, 3) ? "-" : "") + Digits(rng, Pick<int>(rng, 1, 4), false) + "." +
                     Digits(rng, Pick<int>(rng, 1, 3), true);
        } else if (OneIn(rng, 2)) {
            s.what = 's';
            s.state = "22018";
            s.text = OneIn(rng, 2) ? "x" : Digits(rng, 2, false) + Letters(rng, 2);
        } else {
            // Beyond the SQL type the text is bound as, the driver's
            // truncation of the text (22001); beyond the column alone, the
            // server's 22003.
            const bool beyondSql = sqlType != SQL_BIGINT;
            s.what = beyondSql ? 'd' : 's';
            s.state = beyondSql ? "22001" : "22003";
            s.text = "9" + Digits(rng, ddl == "SMALLINT" ? 5 : 10, false);
        }
        return s;
    }
    if (ddl == "DECIMAL(5,2)") {
        if (good || driver) {
            s.text = (OneIn(rng, 3) ? "-" : "") + Digits(rng, Pick<int>(rng, 1, 3), false);
            if (OneIn(rng, 2))
                s.text += "." + Digits(rng, Pick<int>(rng, 1, 2), false);
        } else if (OneIn(rng, 2)) {
            s.what = 's';
            s.state = "22018";
            s.text = Letters(rng, Pick<int>(rng, 1, 3));
        } else {
            // More whole digits than the precision and scale bound leave:
            // a truncation of the text, found by the driver.
            s.what = 'd';
            s.state = "22001";
            s.text = "1" + Digits(rng, Pick<int>(rng, 3, 6), false);
        }
        return s;
    }
    // A timestamp with the parameter's digits of fraction.
    if (good || !driver) {
        s.text = Timestamp(rng);
        const int fraction = Pick<int>(rng, 0, digits);
        if (fraction > 0)
            s.text += "." + Digits(rng, fraction, true);
    } else if (OneIn(rng, 2) && digits < 9) {
        s.what = 'd';
        s.state = "22008";
        s.text = Timestamp(rng) + "." + Digits(rng, digits + Pick<int>(rng, 1, 2), true);
    } else {
        static const char *const kNone[] = {"garbage", "2020-01-01T", "12:00:00 2020", "2020/13/45 xx"};
        s.what = 'd';
        s.state = "22018";
        s.text = kNone[Pick<int>(rng, 0, 3)];
    }
    return s;
}

// The value a set that the column takes is held as.
std::optional<Val> Expected(const Type &t, const Set &s)
{
    if (s.what == 'n') {
        Val v;
        v.null = true;
        return v;
    }
    std::string text = s.text;
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    if (t.kind == Kind::Bool || (t.kind == Kind::Int && text.find('.') != std::string::npos)) {
        // A bit's text, an integer's zeros after the point: the number's
        // whole part.
        const bool negative = !text.empty() && text.front() == '-';
        std::string whole = text.substr(negative ? 1 : 0, text.find('.') - (negative ? 1 : 0));
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        if (whole.empty())
            whole = "0";
        if (t.kind == Kind::Bool)
            text = whole == "0" ? "f" : "t";
        else
            text = (negative && whole != "0" ? "-" : "") + whole;
    }
    if (t.kind == Kind::Int && text == "-0")
        text = "0";
    return ParseValue(t, text);
}

}  // namespace

CellDraw Checker::DrawSetArray(std::mt19937_64 &rng)
{
    CellDraw c;
    c.family = "sets";
    const Menu &m = kMenus[Pick<size_t>(rng, 0, std::size(kMenus) - 1)];
    c.ddl = m.ddl;
    c.sqlType = m.sqlType;
    c.cType = OneIn(rng, 2) ? SQL_C_CHAR : SQL_C_WCHAR;
    // Letters beyond ASCII where the C type's text holds them: any in
    // UTF-8 and UTF-16, those of the single-byte code page in the wide text
    // of a driver whose narrow text is that code page, none in it.
    std::vector<std::string> letters;
    for (char ch = 'a'; ch <= 'z'; ++ch)
        letters.emplace_back(1, ch);
    if (NarrowUtf8())
        letters.insert(letters.end(), {"\u00e9", "\u0436", "\u20ac", "\U0001F600", "\u00df", "\u4e2d"});
    else if (c.cType == SQL_C_WCHAR)
        letters.insert(letters.end(), {"\u00e9", "\u20ac", "\u00df", "\u00e9", "\u20ac", "\u00df"});
    else
        letters.insert(letters.end(), {"x", "y", "z", "x", "y", "z"});
    c.precision = 0;
    c.scale = 0;
    if (c.ddl == "VARCHAR(10)" || c.ddl == "NVARCHAR(8)") {
        // Any character SQL type: its column size bounds the text alike.
        static constexpr SQLSMALLINT kText[] = {SQL_VARCHAR, SQL_VARCHAR, SQL_WVARCHAR, SQL_CHAR,
                                                SQL_LONGVARCHAR, SQL_WCHAR, SQL_WLONGVARCHAR};
        c.sqlType = kText[Pick<size_t>(rng, 0, std::size(kText) - 1)];
        c.precision = Pick<int>(rng, 1, 16);
    } else if (c.sqlType == SQL_INTEGER && OneIn(rng, 3)) {
        c.sqlType = SQL_BIGINT;
    } else if (c.sqlType == SQL_TYPE_TIMESTAMP) {
        c.scale = Pick<int>(rng, 0, 6);
        c.precision = 19 + (c.scale ? c.scale + 1 : 0);
    } else if (c.ddl == "DECIMAL(5,2)") {
        c.precision = 5;
        c.scale = 2;
    }
    c.leading = Pick<int>(rng, 0, 511);
    // The status array and the processed count are bound more often than not.
    if (!OneIn(rng, 4))
        c.leading &= ~(kNoStatus | kNoProcessed);
    const int count = Pick<int>(rng, 2, 6);
    std::vector<Set> sets;
    for (int i = 0; i < count; ++i) {
        Set s = DrawSet(rng, c.ddl, c.sqlType, c.precision, c.scale, letters);
        s.ignored = (c.leading & kOperations) && OneIn(rng, 4);
        sets.push_back(s);
    }
    c.value = WriteSets(sets);
    return c;
}

std::vector<Finding> Checker::RunSetArrays(std::mt19937_64 &rng, int count)
{
    std::vector<Finding> found;
    for (int i = 0; i < count; ++i) {
        const CellDraw c = DrawSetArray(rng);
        if (auto d = RunSetArrayCell(c))
            found.push_back({CellCase(c), *d});
    }
    return found;
}

std::optional<Difference> Checker::RunSetArrayCell(const CellDraw &c)
{
    const auto differ = [](const std::string &check, const std::string &detail) {
        return std::optional<Difference>(Difference{check, detail});
    };
    auto t = TypeFromDdl(c.ddl);
    if (!t)
        return differ("cell", "no type " + c.ddl);
    const std::vector<Set> sets = ReadSets(c.value);
    if (sets.empty())
        return differ("cell", "no sets in " + c.value);
    // Text beyond what the C type's text holds here is no case of this
    // driver: a narrow text that is a single-byte code page holds ASCII,
    // the wide text of that driver the code page's letters.
    if (!NarrowUtf8())
        for (const Set &set : sets)
            for (char16_t u : vnxtest::Utf16(set.text))
                if (u >= 0x80 && (c.cType == SQL_C_CHAR || (u >= 0x100 && u != 0x20AC)))
                    return std::nullopt;
    const int way = std::max(c.leading, 0);
    const bool wide = c.cType == SQL_C_WCHAR;
    const SQLLEN unit = wide ? 2 : 1;
    const size_t n = sets.size();

    // The texts in the C type, and room for the longest and its terminator.
    std::vector<std::vector<unsigned char>> texts(n);
    size_t room = 2 * static_cast<size_t>(unit);
    for (size_t i = 0; i < n; ++i) {
        if (wide) {
            const std::u16string u = vnxtest::Utf16(sets[i].text);
            texts[i].resize(u.size() * 2);
            if (!u.empty())  // an empty text has no buffer to copy from
                std::memcpy(texts[i].data(), u.data(), texts[i].size());
        } else {
            texts[i].assign(sets[i].text.begin(), sets[i].text.end());
        }
        room = std::max(room, texts[i].size() + static_cast<size_t>(unit));
    }
    room = (room + 7) / 8 * 8;

    // Column-wise: an array for each parameter.  Row-wise: one structure a
    // set, k and its indicator, the text and its length.  With a bind
    // offset every buffer starts that many bytes after the address bound,
    // the bytes before it not a value.
    const size_t kAt = 0, kIndAt = 8, vAt = 16, vLenAt = 16 + room, rowSize = 24 + room;
    SQLULEN offset = (way & kOffset) ? 8 * (n + 1) : 0;
    const size_t m = offset / 8;
    std::vector<unsigned char> rows(offset + rowSize * n, 0xEE);
    std::vector<SQLINTEGER> ks(2 * m + n, -7);
    std::vector<SQLLEN> kInds(m + n, -77);
    std::vector<unsigned char> values(offset + room * n, 0xEE);
    std::vector<SQLLEN> lengths(m + n, -77);
    for (size_t i = 0; i < n; ++i) {
        const SQLINTEGER k = static_cast<SQLINTEGER>(i + 1);
        const SQLLEN length = sets[i].what == 'n' ? SQL_NULL_DATA
                              : (way & kLengths) ? static_cast<SQLLEN>(texts[i].size())
                                                 : SQL_NTS;
        ks[2 * m + i] = k;
        kInds[m + i] = 0;
        lengths[m + i] = length;
        std::fill_n(values.begin() + static_cast<ptrdiff_t>(offset + i * room), room, 0);
        std::copy(texts[i].begin(), texts[i].end(), values.begin() + static_cast<ptrdiff_t>(offset + i * room));
        unsigned char *row = rows.data() + offset + i * rowSize;
        std::fill_n(row, rowSize, 0);
        std::memcpy(row + kAt, &k, sizeof k);
        std::copy(texts[i].begin(), texts[i].end(), row + vAt);
        std::memcpy(row + vLenAt, &length, sizeof length);
    }
    std::vector<SQLUSMALLINT> status(n, 0xEEEE), operations(n, SQL_PARAM_PROCEED);
    bool anyIgnored = false;
    for (size_t i = 0; i < n; ++i) {
        if (sets[i].ignored)
            operations[i] = SQL_PARAM_IGNORE;
        anyIgnored = anyIgnored || sets[i].ignored;
    }
    SQLULEN processed = 9999;

    Sink sink;
    const std::string table = MakeTable(*t, &sink);
    if (table.empty())
        return sink.front().d;
    const bool rowWise = way & kRowWise;
    ++checks_;
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE,
                   reinterpret_cast<SQLPOINTER>(rowWise ? rowSize : SQL_PARAM_BIND_BY_COLUMN), 0);
    if (!(way & kNoStatus))
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    if (!(way & kNoProcessed))
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    if ((way & kOperations) || anyIgnored)
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, operations.data(), 0);
    if (offset)
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    const std::string insert = "INSERT INTO " + table + " VALUES (?, ?)";
    SQLRETURN rc = SQL_SUCCESS;
    std::string setup;
    const bool manual = way & kManual;
    if (manual && !SQL_SUCCEEDED(conn_.SetAutocommit(false)))
        setup = "autocommit off: " + Diag(SQL_HANDLE_DBC, conn_.dbc);
    if (setup.empty() && !(way & kDirect) && !SQL_SUCCEEDED(rc = Prepare(stmt_, insert)))
        setup = "SQLPrepare: " + StmtDiag();
    if (setup.empty() &&
        !SQL_SUCCEEDED(rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                             rowWise ? static_cast<SQLPOINTER>(rows.data() + kAt) : ks.data(), 0,
                                             rowWise ? reinterpret_cast<SQLLEN *>(rows.data() + kIndAt) : kInds.data())))
        setup = "SQLBindParameter 1: " + StmtDiag();
    if (setup.empty() &&
        !SQL_SUCCEEDED(rc = SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType,
                                             static_cast<SQLULEN>(std::max(c.precision, 0)),
                                             static_cast<SQLSMALLINT>(std::max(c.scale, 0)),
                                             rowWise ? static_cast<SQLPOINTER>(rows.data() + vAt) : values.data(),
                                             static_cast<SQLLEN>(room),
                                             rowWise ? reinterpret_cast<SQLLEN *>(rows.data() + vLenAt)
                                                     : lengths.data())))
        setup = "SQLBindParameter 2: " + StmtDiag();

    const auto setName = [](size_t i) { return "set " + N(static_cast<long long>(i + 1)); };
    std::optional<Difference> result;
    std::string got;
    const auto fail = [&](const std::string &check, const std::string &detail) {
        if (!result)
            result = Difference{check, detail + " (" + got + ")"};
    };
    // The sets that proceed in this round, and the sets that are rows.
    std::vector<bool> proceeds(n), stored(n, false);
    for (size_t i = 0; i < n; ++i)
        proceeds[i] = !sets[i].ignored;
    // A round runs the array; with kRetry a failed round is run again with
    // the sets up to the failing one ignored, as an application goes on
    // after a set it cannot write.
    for (int round = 0; setup.empty() && !result; ++round) {
        std::fill(status.begin(), status.end(), SQLUSMALLINT{0xEEEE});
        processed = 9999;
        rc = (way & kDirect) ? Exec(stmt_, insert) : SQLExecute(stmt_);
        // Every diagnostic record: its SQLSTATE and row.
        std::vector<std::pair<std::string, SQLLEN>> records;
        const std::vector<std::string> states = States(SQL_HANDLE_STMT, stmt_);
        for (size_t r = 0; r < states.size(); ++r) {
            SQLLEN row = -99;
            SQLGetDiagField(SQL_HANDLE_STMT, stmt_, static_cast<SQLSMALLINT>(r + 1), SQL_DIAG_ROW_NUMBER, &row, 0,
                            nullptr);
            records.emplace_back(states[r], row);
        }
        got = (round ? "round " + N(round + 1) + ": rc " : "rc ") + N(rc) + (rc == SQL_SUCCESS ? "" : " " + StmtDiag());
        SQLFreeStmt(stmt_, SQL_CLOSE);

        // The model: the first set that proceeds and fails ends the array.
        size_t failing = n;
        for (size_t i = 0; i < n && failing == n; ++i)
            if (proceeds[i] && (sets[i].what == 'd' || sets[i].what == 's'))
                failing = i;
        if (failing == n) {
            // Every set ran; with every set ignored no row changed, which
            // ODBC leaves to SQL_SUCCESS or SQL_NO_DATA.
            const bool none = std::none_of(proceeds.begin(), proceeds.end(), [](bool b) { return b; });
            if (rc != SQL_SUCCESS && !(none && rc == SQL_NO_DATA))
                fail("an array of values the column takes is written", "expected SQL_SUCCESS");
        } else {
            const Set &f = sets[failing];
            if (rc != SQL_ERROR)
                fail("a failing set fails the call", setName(failing) + " '" + f.text + "' must fail with " + f.state);
            else if (records.empty() || records.front().first != f.state)
                fail("a failing set's SQLSTATE", setName(failing) + " '" + f.text + "': expected " + f.state +
                                                     (f.what == 'd' ? " from the driver" : " from the server"));
            for (const auto &r : records)
                if (r.second != SQL_ROW_NUMBER_UNKNOWN && r.second != static_cast<SQLLEN>(failing + 1))
                    fail("a failing set's diagnostic names it", "a " + r.first + " record names row " + N(r.second) +
                                                                    ", not " + setName(failing) + " or no row");
        }
        if (!(way & kNoStatus)) {
            for (size_t i = 0; i < n; ++i) {
                const SQLUSMALLINT want = !proceeds[i] || i > failing ? SQL_PARAM_UNUSED
                                          : i == failing              ? SQL_PARAM_ERROR
                                                                      : SQL_PARAM_SUCCESS;
                if (status[i] != want) {
                    fail("each parameter set's status",
                         setName(i) + " has status " + N(status[i]) + ", expected " + N(want));
                    break;
                }
            }
        }
        if (!(way & kNoProcessed)) {
            // The sets run: those that proceed, up to and with the failing one.
            SQLULEN want = 0;
            for (size_t i = 0; i < n && i <= failing; ++i)
                want += proceeds[i] ? 1 : 0;
            if (processed != want)
                fail("the parameter sets processed", N(static_cast<long long>(processed)) + ", expected " +
                                                         N(static_cast<long long>(want)));
        }
        for (size_t i = 0; i < n && i < failing; ++i)
            stored[i] = stored[i] || proceeds[i];
        if (failing == n || !(way & kRetry))
            break;
        for (size_t i = 0; i <= failing; ++i) {
            proceeds[i] = false;
            operations[i] = SQL_PARAM_IGNORE;
        }
        SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, operations.data(), 0);
    }
    if (manual) {
        if (setup.empty() && !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT)))
            fail("the sets before a failing one are committed", "SQLEndTran: " + Diag(SQL_HANDLE_DBC, conn_.dbc));
        SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK);
        conn_.SetAutocommit(true);
    }
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    if (!setup.empty()) {
        Drop(table);
        return differ("a parameter array is bound", setup);
    }
    // The rows: each set before the failing one that proceeds, and no other.
    std::map<int, std::optional<std::string>> held;
    std::string error;
    if (!oracle_.Read(*t, table, &held, &error)) {
        fail("the oracle reads the table", error);
    } else {
        for (size_t i = 0; i < n; ++i) {
            auto row = held.find(static_cast<int>(i + 1));
            if (!stored[i]) {
                if (row != held.end())
                    fail("only the sets before the failing one are rows",
                         setName(i) + (sets[i].ignored ? " (ignored)" : "") + " is a row");
                continue;
            }
            if (row == held.end()) {
                fail("every set before the failing one is a row", setName(i) + " '" + sets[i].text + "' is missing");
                continue;
            }
            const auto want = Expected(*t, sets[i]);
            Val have;
            have.null = !row->second;
            if (row->second) {
                auto parsed = ParseValue(*t, *row->second);
                if (!parsed)
                    continue;
                have = *parsed;
            }
            if (want && !(have.null && want->null) &&
                (have.null != want->null || !SameValue(*t, Stored(*t, have), Stored(*t, *want))))
                fail("each set's row holds its value", setName(i) + " holds '" + (row->second ? *row->second : "NULL") +
                                                           "', written '" + sets[i].text + "'");
        }
    }
    Drop(table);
    return result;
}

// A shorter array that shows the same difference: sets dropped one at a
// time, then the simpler ways of binding.
CellDraw Checker::ShrinkSetArray(const CellDraw &c, const Difference &d)
{
    CellDraw best = c;
    const auto still = [&](const CellDraw &x) {
        auto r = RunSetArrayCell(x);
        return r && r->check == d.check;
    };
    for (bool progress = true; progress;) {
        progress = false;
        std::vector<Set> sets = ReadSets(best.value);
        for (size_t i = 0; i < sets.size() && sets.size() > 1; ++i) {
            std::vector<Set> fewer = sets;
            fewer.erase(fewer.begin() + static_cast<ptrdiff_t>(i));
            CellDraw x = best;
            x.value = WriteSets(fewer);
            if (still(x)) {
                best = x;
                progress = true;
                break;
            }
        }
    }
    for (int bit : {kRetry, kManual, kOffset, kRowWise, kDirect, kLengths, kOperations, kNoStatus, kNoProcessed}) {
        CellDraw x = best;
        x.leading = (bit == kNoStatus || bit == kNoProcessed) ? best.leading | bit : best.leading & ~bit;
        if (x.leading != best.leading && still(x))
            best = x;
    }
    return best;
}

}  // namespace typecheck
