// Fixture of the conversion tests: cells built from values, one-column
// datasets holding them, expected bytes, and a statement whose result is
// described as the test asks, on which GetColumn runs.
#pragma once

#include "../stmt_fixture.h"
#include "odbc/results/getcolumn.h"
#include "shared/sqlstate.h"

#include <cstring>
#include <string>
#include <vector>

namespace vnxtest {

// --- bytes -------------------------------------------------------------------

using Bytes = std::string;

template <class T>
Bytes Raw(const T &v)
{
    return Bytes(reinterpret_cast<const char *>(&v), sizeof v);
}

// Narrow text with its terminator.
inline Bytes Z(const std::string &s) { return s + '\0'; }

// UCS-2 text (ASCII characters) without or with its terminator.
inline Bytes U(const std::string &s)
{
    Bytes out;
    for (char c : s) {
        out += c;
        out += '\0';
    }
    return out;
}
inline Bytes UZ(const std::string &s) { return U(s) + std::string(2, '\0'); }

inline Bytes Date(int16_t y, uint16_t m, uint16_t d) { return Raw(SQL_DATE_STRUCT{y, m, d}); }
inline Bytes Time(uint16_t h, uint16_t m, uint16_t s) { return Raw(SQL_TIME_STRUCT{h, m, s}); }
inline Bytes DayInterval(SQLUINTEGER days)
{
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = SQL_IS_DAY;
    v.intval.day_second.day = days;
    return Raw(v);
}
inline Bytes Stamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                   uint32_t f)
{
    return Raw(SQL_TIMESTAMP_STRUCT{y, mo, d, h, mi, s, f});
}

// An SQL_NUMERIC_STRUCT with a magnitude that fits 64 bits.
inline Bytes Numeric(uint8_t precision, int8_t scale, uint8_t sign, uint64_t magnitude)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = sign;
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    return Raw(n);
}

// --- cells ---------------------------------------------------------------------

struct Cell {
    uint32_t type = 0;
    Bytes bytes;  // the cell, its width = bytes.size()
};

inline Cell Vchr(const std::string &s) { return {CTYPE_VCHR, Z(s)}; }
inline Cell Vchr2(const std::string &s)
{
    return {CTYPE_VCHR2, Raw(static_cast<uint16_t>(s.size())) + s};
}
inline Cell Wvchr(const std::string &s) { return {CTYPE_WVCHR, UZ(s)}; }
inline Cell Wchr(const std::string &s) { return {CTYPE_WCHR, U(s)}; }
inline Cell Vbin4(const Bytes &b) { return {CTYPE_VBIN4, Raw(static_cast<uint32_t>(b.size())) + b}; }
template <class T>
Cell Num(uint32_t type, T v)
{
    return {type, Raw(v)};
}
inline Cell DateCell(int16_t y, uint16_t m, uint16_t d) { return {CTYPE_DATE, Date(y, m, d)}; }
inline Cell TimeCell(uint16_t h, uint16_t m, uint16_t s) { return {CTYPE_TIME, Time(h, m, s)}; }
inline Cell StampCell(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                      uint32_t f)
{
    return {CTYPE_TIMESTAMP, Stamp(y, mo, d, h, mi, s, f)};
}

// A dataset of one row and one column per cell (NULL for a cell of no
// bytes when `nulls` says so).
class CellRow {
public:
    explicit CellRow(const std::vector<Cell> &cells)
    {
        DatasetInit(&ds_, static_cast<uint16_t>(cells.size()));
        for (size_t i = 0; i < cells.size(); ++i) {
            ds_.columns[i].type = cells[i].type;
            ds_.columns[i].width = static_cast<uint32_t>(cells[i].bytes.size());
        }
        ds_.columnsInUse = static_cast<uint16_t>(cells.size());
        DatasetAllocRows(&ds_, 1);
        for (size_t i = 0; i < cells.size(); ++i) {
            std::memcpy(ds_.columns[i].data, cells[i].bytes.data(), cells[i].bytes.size());
            ds_.columns[i].indicators[0] = kIndValue;
        }
        ds_.rowsInUse = 1;
    }
    ~CellRow() { DatasetFree(&ds_); }
    CellRow(const CellRow &) = delete;
    CellRow &operator=(const CellRow &) = delete;

    Dataset *get() { return &ds_; }
    Coldata &column(int i) { return ds_.columns[i]; }

private:
    Dataset ds_{};
};

// The state of an internal error code in the driver's (ODBC 2) form; "" for 0.
inline std::string StateOf(uint32_t code)
{
    return code < SqlStateTable.size() ? std::string(SqlStateTable[code].state) : "?";
}

inline constexpr int64_t kUnset = 0x7A7A7A7A;  // a length the driver did not write
inline constexpr unsigned char kFill = 0xCC;     // bytes of the target the driver did not write

class ConvTest : public StmtTest {
protected:
    // The statement's result is described by `columns`, and no earlier
    // description or piece of a value is remembered.
    void Describe(std::vector<FakeColumn> columns)
    {
        Stmt *s = StmtOf(stmt);
        StmtFreeResult(s);
        Result(stmt, std::move(columns));
        s->st_piece = PieceState{};
        s->st_error = 0;
    }

    Stmt *S() { return StmtOf(stmt); }

    // A binding of column `column` into buf_ (filled with kFill) with the
    // length and the indicator in one place, like SQLGetData.
    BoundColumn Binding(uint16_t column, int16_t cType, int64_t bufferLength)
    {
        std::memset(buf_, kFill, sizeof buf_);
        len_ = kUnset;
        return BoundColumn{column, cType, 0, buf_, bufferLength, &len_, &len_, 0, nullptr, nullptr, 0};
    }
    // The same with the indicator apart, so the length shows what was written.
    BoundColumn SplitBinding(uint16_t column, int16_t cType, int64_t bufferLength)
    {
        BoundColumn b = Binding(column, cType, bufferLength);
        ind_ = kUnset;
        b.indicatorPtr = &ind_;
        return b;
    }

    // The whole target buffer as the test expects it: `bytes` then filler.
    static Bytes Expected(const Bytes &bytes)
    {
        Bytes all(sizeof buf_, static_cast<char>(kFill));
        all.replace(0, bytes.size(), bytes);
        return all;
    }
    Bytes Buffer() const { return Bytes(reinterpret_cast<const char *>(buf_), sizeof buf_); }

    unsigned char buf_[64];
    SQLLEN len_ = kUnset;
    SQLLEN ind_ = kUnset;
};

}  // namespace vnxtest
