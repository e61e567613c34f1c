// The type checker's runs through the Driver Manager: one connection of a
// driver beside the oracle's, the tables it makes, and the steps of a run
// (describe, write, read) shared by the runs of a seed and of one case.
#pragma once

#include "drivers/e2e_fixture.h"
#include "drivers/typecheck/oracle.h"
#include "drivers/typecheck/typecheck.h"

#include <cstdint>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace typecheck {

struct Finding {
    Case c;
    Difference d;
};

class Checker : public e2e::E2eBase {
public:
    explicit Checker(bool unicode);
    ~Checker();
    bool Start(std::string *error);

    // Every type of the driver's type list and the extra types, with values
    // drawn from the seed.
    // Parameter arrays of values the column takes and refuses
    // (arrays.cpp): `arrays` of them; with `arraysOnly` nothing else.
    // Literals, session settings and interval text (literals.cpp):
    // `literals` draws after all others.
    std::vector<Finding> RunSeed(uint64_t seed, int valuesPerType, int cells, int arrays = 0, bool arraysOnly = false,
                                 int literals = 0, int reaches = 0, unsigned pending = 0);
    // The reaches' draws that wait for a change elsewhere: markers in
    // subqueries, and a column described three ways.
    static constexpr unsigned kPendingSubqueries = 1, kPendingThreeWays = 2;
    // In `pending` too: the reaches alone, nothing else of the seed.
    static constexpr unsigned kOnlyReaches = 4;
    std::vector<Finding> RunReaches(uint64_t seed, int count, unsigned pending);
    // The session settings of the last seed run.
    const std::string &Session() const { return session_; }
    // One case alone: its first difference.
    std::optional<Difference> RunCase(const Case &c);
    // A shorter case that still shows the same difference.
    Case Shrink(const Case &c, const Difference &d);
    // The deliveries and writes compared so far.
    long Checks() const { return checks_; }
    // Cells of the conversion tables drawn from rng (cells.cpp), and one
    // cell alone.
    std::vector<Finding> RunCells(std::mt19937_64 &rng, int count);
    std::optional<Difference> RunCell(const CellDraw &c);
    // Whether the literals' draws write an interval's plain literal in
    // ODBC's form rather than the server's.
    // Sets the session's TimeZone, DateStyle, IntervalStyle and
    // extra_float_digits from rng: what was set.
    std::string SetSession(std::mt19937_64 &rng);

private:
    struct Described {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        bool ok = false;
    };
    // A row of a table: the value written, and how.
    struct Row {
        int k = 0;
        Val value;
        Write write = Write::Literal;
        SQLSMALLINT cType = 0;
    };
    // What one read of a row into a C type delivered, for the reads that
    // must deliver the same (bound columns, rowsets).
    struct Got {
        Delivered d;
    };
    using Sink = std::vector<Finding>;
    // A row of the driver's type list.
    struct ListRow {
        std::string name, params;
        SQLSMALLINT type = 0;
        long size = 0;
        int minScale = -1, maxScale = -1, radix = -1;
    };
    std::vector<ListRow> TypeList();

    bool NarrowUtf8() const;
    std::string MakeTable(const Type &t, Sink *sink);
    Described Describe(SQLHSTMT s, SQLUSMALLINT column);
    void CheckDescriptions(const Type &t, const std::string &table, const Described &col, Sink *sink);
    std::vector<Row> PlanRows(const Type &t, const std::vector<Val> &values);
    SQLRETURN WriteRow(const Type &t, const std::string &table, const Described &col, const Row &row);
    void WriteRows(const Type &t, const std::string &table, const Described &col, std::vector<Row> *rows, Sink *sink);
    std::map<int, Val> ReadOracle(const Type &t, const std::string &table, const std::vector<Row> &rows, Sink *sink);
    void ReadGetData(const Type &t, const std::string &table, const std::vector<Row> &rows,
                     const std::map<int, Val> &expected, const Described &col,
                     const std::vector<SQLSMALLINT> &cTypes, std::map<std::pair<int, SQLSMALLINT>, Got> *got,
                     Sink *sink);
    void ReadPieces(const Type &t, const std::string &table, const std::vector<Row> &rows,
                    const std::map<int, Val> &expected, const std::map<std::pair<int, SQLSMALLINT>, Got> &whole,
                    std::mt19937_64 &rng, SQLSMALLINT onlyCType, SQLLEN onlyBuffer, Sink *sink);
    void ReadBound(const Type &t, const std::string &table, const std::vector<Row> &rows,
                   const std::map<std::pair<int, SQLSMALLINT>, Got> &got, const std::vector<SQLSMALLINT> &cTypes,
                   SQLULEN rowset, Sink *sink);
    void RunType(const Type &t, std::mt19937_64 &rng, int valuesPerType, Sink *sink);
    // Writes of a value beyond the column, each of which must fail with the
    // state given (and leave no row).
    void WriteBeyond(const Type &t, const std::string &table, const Described &col, const std::vector<Row> &rows,
                     const std::string &state, Sink *sink);
    std::vector<SQLSMALLINT> CastCTypes(const Type &t) const;
    // Expressions of the column: each one's values as the oracle computes
    // them, and a description that fits them.
    void ReadComputed(const Type &t, const std::string &table, const std::vector<Row> &rows,
                      const std::vector<std::string> &exprs, Sink *sink);
    void ReadComputedNumber(const Type &t, const std::string &table, const std::vector<Row> &rows,
                            const std::string &expr, const Type &e,
                            const std::map<int, std::vector<std::optional<std::string>>> &want, size_t index,
                            Sink *sink);
    void ReadCast(const Type &t, const std::vector<Row> &rows, const std::map<int, Val> &expected,
                  const Described &col, const std::vector<SQLSMALLINT> &cTypes, Sink *sink);

    std::vector<CellDraw> DrawCells(std::mt19937_64 &rng, int count);
    CellDraw DrawWriteCell(std::mt19937_64 &rng);
    Case CellCase(const CellDraw &c) const;
    // A table of a key and one column of `ddl`, made through the driver
    // (which knows the Ingres names of its types), named after the process,
    // `purpose` and the driver, and dropped at the end; a difference when it
    // cannot be made.
    std::optional<Difference> CellTable(const std::string &purpose, const std::string &ddl, std::string *table);
    std::optional<Difference> RunWriteCell(const CellDraw &c);
    std::optional<Difference> RunOutputCell(const CellDraw &c);
    std::optional<Difference> RunDefaultCell(const CellDraw &c);
    std::optional<Difference> RunArrayCell(const CellDraw &c);
    std::optional<Difference> RunMaxLengthCell(const CellDraw &c);
    CellDraw DrawSetArray(std::mt19937_64 &rng);
    std::vector<Finding> RunSetArrays(std::mt19937_64 &rng, int count);
    // Value classes at the edges of the conversions (values.cpp): numeric
    // structures of drawn precisions and scales, exponents past a double's
    // reach, odd counts of hexadecimal digits, time structures for wider
    // date-time types.
    std::vector<CellDraw> DrawValueCells(std::mt19937_64 &rng, int count);
    std::vector<Finding> RunValueCells(std::mt19937_64 &rng, int count);
    std::optional<Difference> RunSetArrayCell(const CellDraw &c);
    CellDraw ShrinkSetArray(const CellDraw &c, const Difference &d);
    std::vector<Finding> RunLiterals(std::mt19937_64 &rng, int count);
    // Values and descriptions at the reaches of the type mapping
    // (reaches.cpp): five classes, `count` draws of each from a stream of
    // its own; the draws whose answers wait for a change elsewhere run
    // only when `pending` names them.
    CellDraw DrawReach(std::mt19937_64 &rng, int dimension);
    std::optional<Difference> RunReachCell(const CellDraw &c);
    std::optional<Difference> RunWideCell(const CellDraw &c);
    std::optional<Difference> RunLongCell(const CellDraw &c);
    std::optional<Difference> RunDeclaredCell(const CellDraw &c);
    std::optional<Difference> RunMarkerCell(const CellDraw &c);
    std::optional<Difference> RunThreeWaysCell(const CellDraw &c);

    // SQLGetData into a buffer of C type cType, asked for as `asked`
    // (SQL_C_DEFAULT, SQL_ARD_TYPE) when not 0.
    Delivered GetData(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN buffer, SQLSMALLINT asked = 0);
    std::vector<std::string> States(SQLSMALLINT type, SQLHANDLE h) const;
    Case CaseOf(const Type &t, const Row &row, Read read, SQLSMALLINT cType, SQLLEN buffer) const;
    void Drop(const std::string &table);

    Oracle oracle_;
    std::string session_;
    SQLHSTMT aux_ = nullptr;
    long checks_ = 0;
};

// The names and messages of the driver's form: their differences.
std::vector<Difference> CheckNames(bool unicode);

}  // namespace typecheck
