// The application's side of the checkers: result columns bound column-wise
// over the slots of a rowset, each cell read in the checker's canonical
// text and written from it, and the diagnostics of a handle.
#pragma once

#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace chk {

std::string CanonDouble(double v);
std::string CanonDecimal(const std::string &text);
std::string CanonTime(const std::string &text);
std::string CanonInterval(const std::string &text, bool yearMonth);
// An interval's months apart from the rest (days and time as microseconds):
// equal for equal values that keep their months.
std::string IntervalMonthsApart(const std::string &text);

// The SQLSTATEs of every diagnostic record of a handle, read in the
// driver's form.
std::vector<std::string> AllStates(bool unicode, SQLSMALLINT type, SQLHANDLE h);
std::string Joined(const std::vector<std::string> &v);

// One result column bound over every slot: the C type its family is read
// in, and the buffers.
struct Binding {
    Family family = Family::Other;
    SQLSMALLINT cType = SQL_C_CHAR;
    long width = 0;
    std::vector<unsigned char> data;
    std::vector<SQLLEN> ind;
    unsigned char *At(long slot) { return data.data() + width * slot; }
};

// Describes and binds every result column of the statement over `slots`
// rows; `forms` get each column's form for the oracle, `sqlTypes` (when
// given) the described SQL types.
bool BindResult(SQLHSTMT stmt, bool unicode, long slots, std::vector<Binding> &columns, std::vector<Form> &forms,
                std::vector<int> *sqlTypes = nullptr);

// Whether a length or indicator holds no value of the driver's: NULL (v
// null), or a length the application set (v an error naming it).
bool NoValueIn(SQLLEN ind, Value &v);
// The cell of a slot in canonical text.
Value ReadCell(const Binding &b, long slot, bool unicode);

// Whether the application can write a value of the family from its
// canonical text (the families read in a C type that holds them exactly).
bool Writable(Family f);
// Puts a value (canonical text) into the slot's buffer, its length or
// indicator as given: SQL_NULL_DATA, SQL_COLUMN_IGNORE, a data-at-execution
// length, or (any other) the value's own length.
void WriteCell(Binding &b, long slot, bool unicode, const Value &v, SQLLEN lengthOverride = 0);
// The bytes a value of the family goes in (for SQLPutData): its C form.
std::string CellBytes(const Binding &b, bool unicode, const std::string &text);
// The value as an SQL literal that PostgreSQL reads as the same value.
std::string LiteralOf(Family f, const std::string &text);

}  // namespace chk
