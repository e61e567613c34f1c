// Rowsets and arrays as applications size them, through both drivers:
// fixed-size C types bound column-wise with whatever buffer length the
// application passes, bind offsets set and then withdrawn, parameter
// arrays of fixed-size values, and one row that fails or warns among rows
// that do not.  Every array has a guard element after it, so that a value
// written past the application's array shows in the normal build and is a
// fault the sanitizer build reports.
#include "drivers/e2e_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using e2e::Bytes;
using e2e::Date;
using e2e::E2eTest;
using e2e::Native;
using e2e::Stamp;

// The fill for a value buffer before a fetch. A byte still holding it afterwards is taken as not
// written, which is how the element after an array is checked.
constexpr unsigned char kUntouched = 0xA5;
// It can be neither a byte count, which is not negative, nor SQL_NULL_DATA (-1), so an entry that
// still holds it was left alone by the fetch.
constexpr SQLLEN kUntouchedLength = -77;

// Builds the GUID the first test inserts as text, with only the last byte free: Guid(0xFE) stands
// for '6F9619FF-8B86-D011-B42D-00C04FC964FE'. Data1 to Data3 are integers in the machine's byte
// order, while Data4 holds its bytes in the order of the text, so comparing the raw bytes of the
// struct also checks that the driver converted each part properly.
SQLGUID Guid(unsigned char last)
{
    SQLGUID g{};
    g.Data1 = 0x6F9619FF;
    g.Data2 = 0x8B86;
    g.Data3 = 0xD011;
    const unsigned char data4[8] = {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, last};
    std::memcpy(g.Data4, data4, sizeof data4);
    return g;
}

class E2eRowsets : public E2eTest {
protected:
    // The statement stores the two pointers and writes through them at each later fetch, so
    // `status` needs at least `rows` elements and both targets must outlive the fetches. A null
    // pointer turns that report off. An ASSERT that fails in here returns from this helper only;
    // the calling test goes on.
    void SetRowset(SQLULEN rows, SQLUSMALLINT *status, SQLULEN *fetched)
    {
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0), SQL_SUCCESS);
    }

    // A numeric field of diagnostic record `record` of the statement.
    template <class T>
    T DiagField(SQLSMALLINT record, SQLSMALLINT field) const
    {
        // The driver writes the field through a bare pointer and gets no size (the length passed
        // is 0), so T must have exactly the width ODBC gives the field: SQLINTEGER for the record
        // count and the column number, SQLLEN for the row number. A narrower T would be overrun, a
        // wider one partly filled.
        T value{};
        const SQLRETURN rc = W() ? SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt_, record, field, &value, 0, nullptr)
                                 : SQLGetDiagField(SQL_HANDLE_STMT, stmt_, record, field, &value, 0, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS) << "record " << record << " field " << field;
        return value;
    }
    // Record 0 is the header, which holds the number of records; the status records that DiagRow
    // and DiagColumn read start at 1.
    SQLINTEGER DiagCount() const { return DiagField<SQLINTEGER>(0, SQL_DIAG_NUMBER); }
    SQLLEN DiagRow(SQLSMALLINT record) const { return DiagField<SQLLEN>(record, SQL_DIAG_ROW_NUMBER); }
    SQLINTEGER DiagColumn(SQLSMALLINT record) const { return DiagField<SQLINTEGER>(record, SQL_DIAG_COLUMN_NUMBER); }
};

// ODBC ignores the buffer length of a fixed-size C type: column-wise, the
// values of a rowset lie side by side at the C type's size, whatever length
// was passed (0 included, and for SQL_C_DEFAULT the size of the C type it
// stands for).  A NULL clears only its own element.
TEST_P(E2eRowsets, FixedSizeTypesLieSideBySideWhateverTheBufferLength)
{
    // The key is there to order the rows and is not itself selected. Four rows are stored for a
    // rowset of three, so a driver that delivered one row too many would have a value to write
    // into the guard element.
    const std::string t =
        NewTable("k integer not null, i integer, s smallint, d float, dt ansidate, ts timestamp(0), g varchar(36)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 10, 1, 1.5, '2024-01-31', '2024-01-31 01:02:03', "
         "'6F9619FF-8B86-D011-B42D-00C04FC964FF')");
    Must("INSERT INTO " + t + " VALUES (2, -20, -2, -2.25, '2024-02-29', '2024-02-29 12:00:00', "
         "'6F9619FF-8B86-D011-B42D-00C04FC964FE')");
    Must("INSERT INTO " + t + " VALUES (3, 30, 3, 3.0, '2024-12-01', '2024-12-01 23:59:59', NULL)");
    Must("INSERT INTO " + t + " VALUES (4, 40, 4, 4.0, '2025-01-01', '2025-01-01 00:00:00', NULL)");

    constexpr SQLULEN kRows = 3;
    SQLUSMALLINT status[kRows];
    SQLULEN fetched = 0;
    SetRowset(kRows, status, &fetched);

    // Expected values are kept as raw memory, so that one comparison serves every C type in the
    // table of cases.
    const std::vector<Bytes> ints{Native(SQLINTEGER{10}), Native(SQLINTEGER{-20}), Native(SQLINTEGER{30})};
    const std::vector<Bytes> dates{Native(Date(2024, 1, 31)), Native(Date(2024, 2, 29)), Native(Date(2024, 12, 1))};
    // The lengths are chosen to differ from the size of the C type. Were 12 taken as the distance
    // between SQL_C_SLONG values, row 2 would land at byte 12, which is the guard element of a
    // 16-byte array, and row 3 beyond its end. The first row of a case must not be NULL, because
    // the element size is taken from it.
    const struct {
        const char *column;
        SQLSMALLINT cType;
        SQLLEN bufferLength;
        std::vector<Bytes> rows;  // an empty value is NULL
    } cases[] = {
        {"i", SQL_C_SLONG, 12, ints},
        {"i", SQL_C_SLONG, 0, ints},
        {"i", SQL_C_DEFAULT, 0, ints},
        {"i", SQL_C_DEFAULT, 12, ints},
        {"s", SQL_C_SSHORT, 8, {Native(SQLSMALLINT{1}), Native(SQLSMALLINT{-2}), Native(SQLSMALLINT{3})}},
        {"d", SQL_C_DOUBLE, 20, {Native(1.5), Native(-2.25), Native(3.0)}},
        {"dt", SQL_C_TYPE_DATE, 32, dates},
        {"dt", SQL_C_DEFAULT, 0, dates},
        {"ts", SQL_C_TYPE_TIMESTAMP, 64,
         {Native(Stamp(2024, 1, 31, 1, 2, 3, 0)), Native(Stamp(2024, 2, 29, 12, 0, 0, 0)),
          Native(Stamp(2024, 12, 1, 23, 59, 59, 0))}},
        {"g", SQL_C_GUID, 40, {Native(Guid(0xFF)), Native(Guid(0xFE)), {}}},
    };
    // The rowset size and the status and count pointers are set once, before the loop, so every
    // case depends on Reset leaving them in place.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " as C type " + std::to_string(c.cType) + ", buffer length " +
                     std::to_string(c.bufferLength));
        // The size comes from the expected bytes and not from the buffer length, so rows are
        // looked for where the C type puts them: row 3 of a 4-byte integer at bytes 8 to 11.
        const size_t size = c.rows[0].size();
        Bytes values((kRows + 1) * size, kUntouched);
        SQLLEN ind[kRows + 1];
        std::fill(std::begin(ind), std::end(ind), kUntouchedLength);
        ASSERT_EQ(SQLBindCol(stmt_, 1, c.cType, values.data(), c.bufferLength, ind), SQL_SUCCESS) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, std::string("SELECT ") + c.column + " FROM " + t + " ORDER BY k")))
            << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(fetched, kRows);
        for (size_t r = 0; r < kRows; ++r) {
            SCOPED_TRACE("row " + std::to_string(r + 1));
            EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
            const Bytes got(values.begin() + static_cast<ptrdiff_t>(r * size),
                            values.begin() + static_cast<ptrdiff_t>((r + 1) * size));
            // The GUID column has a NULL in row 3. Its 16 bytes must turn from the fill pattern to
            // zero, while the rows before it and the guard after it keep their contents.
            if (c.rows[r].empty()) {
                EXPECT_EQ(ind[r], SQL_NULL_DATA);
                EXPECT_EQ(got, Bytes(size, 0));
            } else {
                // The length reported is the size of the C type, 4 for an integer, even where the
                // application passed 12 or 0.
                EXPECT_EQ(ind[r], static_cast<SQLLEN>(size));
                EXPECT_EQ(got, c.rows[r]);
            }
        }
        EXPECT_EQ(Bytes(values.end() - static_cast<ptrdiff_t>(size), values.end()), Bytes(size, kUntouched))
            << "the element after the array";
        EXPECT_EQ(ind[kRows], kUntouchedLength) << "the length after the array";
        // `values` and `ind` end with this iteration, so the statement is reset before the next
        // case binds its own.
        Reset(stmt_);
    }
}

// An offset withdrawn (the pointer set back to NULL) no longer moves the
// buffers: not for the next fetch, nor for the next result.  The ARD keeps
// the buffers the application bound.  The same holds for parameters, whose
// arrays of fixed-size values also ignore the buffer length.
TEST_P(E2eRowsets, AWithdrawnBindOffsetNoLongerMovesTheBuffers)
{
    const std::string t = NewTable("k integer not null");
    ASSERT_FALSE(t.empty());
    for (int k = 1; k <= 4; ++k)
        Must("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ")");
    // The descriptor is read further down to see which address the driver holds for column 1 once
    // an offset has come and gone.
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);

    // With two rows the offset has to move a whole rowset, not just one value: rows 1 and 2 go to
    // ids[4] and ids[5], their lengths to ind[2] and ind[3], all inside the eight elements.
    for (SQLULEN rows : {SQLULEN{1}, SQLULEN{2}}) {
        SCOPED_TRACE("rowset of " + std::to_string(rows));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
        SQLINTEGER ids[8];
        SQLLEN ind[8];
        std::fill(std::begin(ids), std::end(ids), -1);
        std::fill(std::begin(ind), std::end(ind), kUntouchedLength);
        // 16 bytes: four values of the array, two of the lengths.
        SQLLEN offset = 4 * sizeof(SQLINTEGER);
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, ind), SQL_SUCCESS);
        // The driver is given the address of the offset, not its value, so `offset` must stay
        // alive until the pointer is withdrawn below.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        // The same 16 bytes are added to the value and the length address. ids[0] still holding -1
        // shows that the value was moved and not written twice.
        EXPECT_EQ(ids[0], -1);
        EXPECT_EQ(ids[4], 1);
        EXPECT_EQ(ind[2], 4);

        // The cursor stays open and the column stays bound: only the offset changes between the
        // two fetches, so the driver must look at it again for each one.
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
        // Starts as a non-null address, so that the null expected below can only have come from
        // the driver.
        SQLPOINTER got = &offset;
        ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, nullptr);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        // The first fetch consumed `rows` rows, so this one starts at the next key: 2 for a rowset
        // of one, 3 for a rowset of two.
        EXPECT_EQ(ids[0], static_cast<SQLINTEGER>(rows + 1));
        EXPECT_EQ(ind[0], 4);
        // Cleared so that the address must come from the descriptor. A driver that applied the
        // offset by rewriting the bound address would not return `ids` here.
        got = nullptr;
        ASSERT_EQ(W() ? SQLGetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, &got, SQL_IS_POINTER, nullptr)
                      : SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &got, SQL_IS_POINTER, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(got, static_cast<SQLPOINTER>(ids));

        // SQL_CLOSE ends the cursor but keeps the bindings, so the next result is fetched into
        // `ids` without another SQLBindCol.
        SQLFreeStmt(stmt_, SQL_CLOSE);
        // ids[4] still holds the 1 written under the offset; without this refill the check that it
        // stays -1 would fail for a driver that behaves correctly.
        std::fill(std::begin(ids), std::end(ids), -1);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(ids[0], 1) << "the next result";
        EXPECT_EQ(ids[4], -1);
        Reset(stmt_);
    }
    // The loop leaves a rowset size of 2 on the statement, which the rest of the test does not
    // want.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);

    // Parameters: three sets of fixed-size values bound with lengths larger
    // than the values; then one value moved by an offset, and not once the
    // offset is withdrawn.
    const std::string p = NewTable("k integer not null, d float, dt ansidate");
    ASSERT_FALSE(p.empty());
    constexpr SQLULEN kSets = 3;
    // The fourth element of each array lies beyond the three sets and must not be read. Taking the
    // length 12 as the distance between keys would read ks[3] for the second set and store 4 in
    // place of 2.
    SQLINTEGER ks[kSets + 1] = {1, 2, 3, 4};
    double ds[kSets + 1] = {0.5, 1.5, 2.5, 3.5};
    SQL_DATE_STRUCT dts[kSets + 1] = {Date(2024, 1, 1), Date(2024, 2, 2), Date(2024, 3, 3), Date(2024, 4, 4)};
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + p + " VALUES (?, ?, ?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ks, 12, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, ds, 20, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, dts, 32, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    Reset(stmt_);
    // Back to one set: `single` is bound for single executions, and a set size of 3 would insert
    // three rows at each.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);

    SQLINTEGER single[3] = {10, 20, 30};
    // Two integers further on, so the first execution reads single[2], which is 30. Once the
    // offset is withdrawn the second reads single[0], which is 10; the 20 between them is not
    // used.
    SQLLEN offset = 2 * sizeof(SQLINTEGER);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + p + " (k) VALUES (?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, single, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    // The statement is neither prepared nor bound again, so the second execution passes only if
    // the driver consults the offset at each SQLExecute.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    Reset(stmt_);

    // Three rows from the array and one from each single execution. The counts below then tell
    // which values were read, since a wrong distance or offset could still give five rows.
    EXPECT_EQ(Count(conn_.dbc, p), 5);
    EXPECT_EQ(Count(conn_.dbc, p, "k = 1 AND d = 0.5 AND dt = '2024-01-01'"), 1);
    EXPECT_EQ(Count(conn_.dbc, p, "k = 2 AND d = 1.5 AND dt = '2024-02-02'"), 1);
    EXPECT_EQ(Count(conn_.dbc, p, "k = 3 AND d = 2.5 AND dt = '2024-03-03'"), 1);
    EXPECT_EQ(Count(conn_.dbc, p, "k = 30"), 1) << "with the offset";
    EXPECT_EQ(Count(conn_.dbc, p, "k = 10"), 1) << "without it";
}

// A row whose value does not fit its C type fails alone: the fetch returns
// SQL_SUCCESS_WITH_INFO, the row's status is SQL_ROW_ERROR and its
// diagnostic names the row and the column; the rows around it arrive.  A
// rowset of one row that fails is SQL_ERROR.  A row with a warning has the
// status SQL_ROW_SUCCESS_WITH_INFO.
TEST_P(E2eRowsets, ARowThatFailsDoesNotStopTheRowsetsOtherRows)
{
    const std::string t = NewTable("k integer not null, v integer, name varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 1, 'one')");
    // 1000 is outside the range of the signed char that column v is bound to (-128 to 127), so
    // this row fails in conversion, on the client side, and not in the query.
    Must("INSERT INTO " + t + " VALUES (2, 1000, 'two')");
    Must("INSERT INTO " + t + " VALUES (3, 3, 'three')");
    Must("INSERT INTO " + t + " VALUES (4, 4, 'a longer name')");

    constexpr SQLULEN kRows = 3;
    SQLUSMALLINT status[kRows];
    SQLULEN fetched = 0;
    SetRowset(kRows, status, &fetched);
    // v[3] is the guard. It starts at 55, which none of the rows holds, so a value written past
    // the rowset would show.
    signed char v[kRows + 1] = {55, 55, 55, 55};
    SQLINTEGER k[kRows + 1] = {-1, -1, -1, -1};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_STINYINT, v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, k, 0, nullptr), SQL_SUCCESS);
    // v is selected first, so the column number expected in the diagnostic is 1, although k is the
    // first column of the table.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT v, k FROM " + t + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO) << StmtDiag();
    EXPECT_EQ(fetched, kRows);
    // The failed row still counts as fetched, which is why `fetched` is 3 and not 2. What v[1] and
    // k[1] hold after the error is not checked.
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kRows),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS}));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(v[3], 55);
    EXPECT_EQ(k[0], 1);
    EXPECT_EQ(k[2], 3);
    ASSERT_EQ(DiagCount(), 1) << StmtDiag();
    EXPECT_EQ(DiagRow(1), 2);
    EXPECT_EQ(DiagColumn(1), 1);
    EXPECT_NE(StmtDiag().find("Numeric value out of range"), std::string::npos) << StmtDiag();
    // The failed row must not end the cursor either. One row is left, so this is a short rowset:
    // plain success, a count of 1 and the value in the first element.
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);

    // The same failing row, now alone in its rowset: no good row is left to soften the result to
    // SQL_SUCCESS_WITH_INFO.
    SetRowset(1, status, &fetched);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_STINYINT, v, 0, nullptr), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + t + " WHERE k = 2"))) << StmtDiag();
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    ASSERT_EQ(DiagCount(), 1) << StmtDiag();
    // The row is counted within the rowset, so it is 1 here though the key of the row is 2.
    EXPECT_EQ(DiagRow(1), 1);
    Reset(stmt_);

    // Five characters and the terminator: the last name is cut.
    SetRowset(kRows, status, &fetched);
    // Each element takes six characters of CharSize() bytes, so the rows start at characters 0, 6
    // and 12. 'three' fits exactly with its terminator, while 'a longer name' keeps only 'a lon'.
    std::vector<char> names((kRows + 1) * 6 * CharSize(), static_cast<char>(kUntouched));
    SQLLEN ind[kRows + 1];
    ASSERT_EQ(SQLBindCol(stmt_, 1, TextCType(), names.data(), static_cast<SQLLEN>(6 * CharSize()), ind),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT name FROM " + t + " WHERE k > 1 ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO) << StmtDiag();
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + kRows),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO}));
    EXPECT_EQ(FromText(names.data() + 6 * CharSize(), 5 * CharSize()), "three");
    EXPECT_EQ(FromText(names.data() + 12 * CharSize(), 5 * CharSize()), "a lon");
    // For a cut value the length is that of the whole text, 13 characters, and not the five
    // delivered, so an application can tell how large a buffer it needs.
    EXPECT_EQ(ind[2], static_cast<SQLLEN>(13 * CharSize()));
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004");
    EXPECT_EQ(DiagRow(1), 3);
    Reset(stmt_);
    // `status` and `fetched` are locals of this test, so the statement must let go of them before
    // they go out of scope.
    SetRowset(1, nullptr, nullptr);
}

// A long column in the result does not shrink the rowset: each fetch fills
// the whole row array while rows remain, and the last one holds the rest.
TEST_P(E2eRowsets, ALongColumnStillFillsTheWholeRowset)
{
    const std::string t = NewTable("k integer not null, doc long varchar");
    ASSERT_FALSE(t.empty());
    // Row 3 is the NULL. It falls in the first place of the second rowset, where the buffer still
    // holds text from the first.
    for (int k = 1; k <= 5; ++k)
        Must("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", " +
             (k == 3 ? std::string("NULL") : "'document " + std::to_string(k) + "'") + ")");

    constexpr SQLULEN kRows = 2;
    SQLUSMALLINT status[kRows];
    SQLULEN fetched = 0;
    SetRowset(kRows, status, &fetched);
    SQLINTEGER keys[kRows] = {};
    // 'document 1' takes 11 bytes with its terminator, so nothing is cut and each fetch can be
    // required to return plain SQL_SUCCESS.
    char docs[kRows][32] = {};
    SQLLEN keyInd[kRows] = {}, docInd[kRows] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, keyInd), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, docs, sizeof docs[0], docInd), SQL_SUCCESS) << StmtDiag();
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, doc FROM " + t + " ORDER BY k"))) << StmtDiag();
    std::vector<std::string> rows;
    std::vector<SQLULEN> sizes;
    for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA;) {
        ASSERT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        sizes.push_back(fetched);
        // The last rowset is short, so only `fetched` rows are new; the second element still holds
        // row 4 from the fetch before. The limit of kRows keeps the loop inside the arrays should
        // the driver report a larger count.
        for (SQLULEN r = 0; r < fetched && r < kRows; ++r) {
            EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
            // The indicator decides, not the text: for row 3 the buffer may still show 'document
            // 1' from the first rowset.
            rows.push_back(std::to_string(keys[r]) + ":" + (docInd[r] == SQL_NULL_DATA ? "NULL" : docs[r]));
        }
        // Five rows can need at most five fetches, so a driver that does not reach SQL_NO_DATA
        // fails here and the loop ends.
        ASSERT_LE(sizes.size(), 5u);
    }
    // A driver that fell back to one row at a time because of the long column would give {1, 1, 1,
    // 1, 1}, with the same rows.
    EXPECT_EQ(sizes, (std::vector<SQLULEN>{2, 2, 1}));
    EXPECT_EQ(rows, (std::vector<std::string>{"1:document 1", "2:document 2", "3:NULL", "4:document 4",
                                              "5:document 5"}));
    Reset(stmt_);
    SetRowset(1, nullptr, nullptr);
}

// SQL_DESC_COUNT 0 on the ARD unbinds every column, as SQL_UNBIND does.
TEST_P(E2eRowsets, ArdCountZeroUnbindsEveryColumn)
{
    // The query returns 1 and 2, so a -1 that survives the fetch means the variable was not
    // written.
    SQLINTEGER a = -1, b = -1;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, &b, 0, nullptr), SQL_SUCCESS);
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    // For an integer field the pointer argument carries the value itself, so nullptr is the count
    // 0. SQL_DESC_COUNT belongs to the descriptor header, hence record 0.
    ASSERT_EQ(W() ? SQLSetDescFieldW(ard, 0, SQL_DESC_COUNT, nullptr, 0)
                  : SQLSetDescField(ard, 0, SQL_DESC_COUNT, nullptr, 0),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_DESC, ard);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 1, 2"))) << StmtDiag();
    // A fetch with no column bound is still valid: it moves the cursor and returns success.
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    Reset(stmt_);
}

// After a rowset fetch the current row is the rowset's first.
TEST_P(E2eRowsets, TheRowNumberOfARowsetIsItsFirstRows)
{
    const std::string t = NewTable("k integer not null");
    for (int k = 1; k <= 5; ++k)
        Must("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ")");
    constexpr SQLULEN kRows = 2;
    SQLUSMALLINT status[kRows];
    SQLULEN fetched = 0;
    SetRowset(kRows, status, &fetched);
    SQLINTEGER keys[kRows] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys, 0, nullptr), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
    // Number and first key are collected side by side. The keys run from 1 to 5 in order, so the
    // two lists must be equal; reporting the last row of each rowset would give 2, 4, 5.
    std::vector<SQLULEN> numbers;
    std::vector<SQLINTEGER> firsts;
    for (SQLRETURN rc; (rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA;) {
        ASSERT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        // Cleared on each pass, so that a number left over from the rowset before cannot pass for
        // a new one.
        SQLULEN number = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS) << StmtDiag();
        numbers.push_back(number);
        firsts.push_back(keys[0]);
        ASSERT_LE(numbers.size(), 5u);
    }
    EXPECT_EQ(numbers, (std::vector<SQLULEN>{1, 3, 5}));
    EXPECT_EQ(firsts, (std::vector<SQLINTEGER>{1, 3, 5}));
    Reset(stmt_);
    // Detaches the statement from the local `status` and `fetched` and returns it to single rows.
    SetRowset(1, nullptr, nullptr);
}

// A SELECT run for an array of parameter sets processes every set.
TEST_P(E2eRowsets, ASelectForParameterSetsCountsEverySetProcessed)
{
    const std::string t = NewTable("k integer not null");
    Must("INSERT INTO " + t + " VALUES (1)");
    // The second key matches no row. That set has an empty result but must still be counted as
    // processed.
    SQLINTEGER keys[3] = {1, 2, 1};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " WHERE k = ?"))) << StmtDiag();
    // The full count is expected straight after the execution, before a single row or result has
    // been read.
    EXPECT_EQ(processed, 3u);
    // Moving through the results must not change the count. How many results there are is left
    // open: the loop may run for each further set, or not at all.
    while (SQL_SUCCEEDED(SQLMoreResults(stmt_)))
        EXPECT_EQ(processed, 3u);
    Reset(stmt_);
    // The set size would otherwise apply to later executions on this statement, and `processed` is
    // a local the driver must not keep writing to.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
}

// ::testing::Bool() runs every test of the class twice, with false and with true, and
// e2e::DriverName supplies the suffix that tells the two runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eRowsets, ::testing::Bool(), e2e::DriverName);

}  // namespace
