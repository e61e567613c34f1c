// SQLSetPos and SQLBulkOperations over the fake operation table: the row
// values, delete marks and bookmarks the database layer is handed, the row
// statuses it answers stored in the rowset and the application's arrays,
// values given at execution, and the requests refused before the layer is
// asked.  The cursor is static with a rowset of 3 and lock concurrency.
#include "../exec_fixture.h"

#include <cstdlib>

namespace vnxtest {
namespace {

// What the fake slots were handed, copied.
struct Handed {
    int calls = 0;
    uint32_t row = 0;
    uint16_t operation = 0;
    std::vector<uint16_t> columns;
    std::vector<uint32_t> bookmarks;
    struct Column {
        uint32_t type;
        uint32_t width;
        std::vector<uint16_t> indicators;
        std::vector<std::string> cells;
    };
    std::vector<Column> values;
};

Handed g_handed;
std::vector<uint16_t> g_statuses;  // what the slots answer, one per row
uint32_t g_result = 0;

void Copy(const Dataset *values, const uint16_t *columns, uint16_t count)
{
    g_handed.columns.assign(columns, columns + (columns ? count : 0));
    g_handed.values.clear();
    for (uint16_t c = 0; values && c < values->columnsInUse; ++c) {
        const Coldata &col = values->columns[c];
        Handed::Column copy{col.type, col.width, {}, {}};
        for (uint32_t r = 0; r < values->rowsInUse; ++r) {
            copy.indicators.push_back(col.indicators[r]);
            const uint8_t *cell = DatasetCell(col, r);
            if (col.type == CTYPE_LVBIN)
                copy.cells.emplace_back(static_cast<const char *>(LongCellBlock(cell)), LongCellLength(cell));
            else
                copy.cells.emplace_back(reinterpret_cast<const char *>(cell), col.width);
        }
        g_handed.values.push_back(std::move(copy));
    }
}

uint16_t *Statuses()
{
    auto *s = static_cast<uint16_t *>(malloc(std::max<size_t>(g_statuses.size(), 1) * sizeof(uint16_t)));
    std::copy(g_statuses.begin(), g_statuses.end(), s);
    return s;
}

// The slots only read the values and the column list: the caller frees them.
// The statuses handed out, and how many.
uint32_t FakeSetPos(uint32_t, uint32_t row, uint16_t operation, uint16_t, uint16_t **statuses, uint32_t *given,
                    Dataset *values, uint16_t *columns, uint16_t count)
{
    ++g_handed.calls;
    g_handed.row = row;
    g_handed.operation = operation;
    Copy(values, columns, count);
    if (statuses)
        *statuses = Statuses();
    if (given)
        *given = static_cast<uint32_t>(g_statuses.size());
    return g_result;
}

uint32_t FakeBulk(uint32_t, uint16_t operation, uint32_t *bookmarks, uint32_t n, Dataset *values,
                  uint16_t *columns, uint16_t count, uint16_t **statuses, uint16_t *statusCount, Rowset **)
{
    ++g_handed.calls;
    g_handed.operation = operation;
    g_handed.bookmarks.assign(bookmarks, bookmarks + n);
    Copy(values, columns, count);
    *statuses = Statuses();
    *statusCount = static_cast<uint16_t>(n);
    return g_result;
}

std::string Trimmed(const std::string &cell) { return cell.substr(0, cell.find('\0')); }

class SetPos : public ExecTest3 {
protected:
    void SetUp() override
    {
        ExecTest3::SetUp();
        g_handed = {};
        g_statuses = {SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_UPDATED};
        g_result = 0;
        Table().install<OpSlot::DRV_SetPos>(FakeSetPos);
        Table().install<OpSlot::DRV_BulkOperations>(FakeBulk);
        Table().setInfo(0x22040000 | SQL_FETCH_DIRECTION, 0xFF);
        Table().setInfo(0x22040000 | SQL_BOOKMARK_PERSISTENCE, SQL_BP_SCROLL);
        S()->st_cursor.cursorType = SQL_CURSOR_STATIC;
    }
    void TearDown() override
    {
        Table().install<OpSlot::DRV_SetPos>(nullptr);
        Table().install<OpSlot::DRV_BulkOperations>(nullptr);
        ExecTest3::TearDown();
    }

    // Three rows of ID and NAME fetched into ids and names (column-wise).
    void Fetched()
    {
        Result({ExecCol("ID", SQL_INTEGER, CTYPE_SLONG, 4), ExecCol("NAME", SQL_VARCHAR, CTYPE_VCHR, 16)},
               {{Raw<int32_t>(1), Text("one")}, {Raw<int32_t>(2), Text("two")}, {Raw<int32_t>(3), Text("three")}});
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, IntValuePtr(3), 0), SQL_SUCCESS);
        Fake().setRowsetRows(3);
        S()->st_cursor.concurrency = SQL_CONCUR_LOCK;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameInd), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        ASSERT_EQ(ids[2], 3);
    }

    SQLINTEGER ids[3] = {};
    SQLLEN idInd[3] = {};
    char names[3][24] = {};
    SQLLEN nameInd[3] = {};
    SQLUSMALLINT statuses[3] = {};
};

// One row's values go down in a row of their own, text as wide as its
// longest value (at least 16) and a terminator; the answered status lands
// in the application's array; the paramset size stays the application's.
TEST_F(SetPos, UpdateHandsTheRowsValuesDownAndStoresItsStatus)
{
    Fetched();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, IntValuePtr(5), 0), SQL_SUCCESS);
    ids[1] = 42;
    strcpy(names[1], "abc");
    nameInd[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.calls, 1);
    EXPECT_EQ(g_handed.row, 2u);
    EXPECT_EQ(g_handed.operation, SQL_UPDATE);
    EXPECT_EQ(g_handed.columns, (std::vector<uint16_t>{1, 2}));
    ASSERT_EQ(g_handed.values.size(), 2u);
    EXPECT_EQ(g_handed.values[0].type, CTYPE_SLONG);
    EXPECT_EQ(g_handed.values[0].cells, (std::vector<std::string>{std::string("\x2A\0\0\0", 4)}));
    EXPECT_EQ(g_handed.values[1].type, CTYPE_CHR);
    EXPECT_EQ(g_handed.values[1].width, 17u);
    EXPECT_EQ(g_handed.values[1].cells[0], std::string("abc") + std::string(14, '\0'));
    EXPECT_EQ(statuses[1], SQL_ROW_UPDATED);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 5u);
}

// A GUID's text has room for its terminator; 64-bit integers go as their
// text; a column marked SQL_COLUMN_IGNORE and a NULL stay out.
TEST_F(SetPos, CellsOfGuidsBigintsIgnoredColumnsAndNulls)
{
    Result({ExecCol("A", SQL_BIGINT, CTYPE_CHR, 20), ExecCol("B", SQL_GUID, CTYPE_CHR, 36),
            ExecCol("C", SQL_INTEGER, CTYPE_SLONG, 4), ExecCol("D", SQL_INTEGER, CTYPE_SLONG, 4)},
           {{Text("1"), Text("x"), Raw<int32_t>(1), Raw<int32_t>(1)}});
    S()->st_cursor.rowsetSize = 1;
    Fake().setRowsetRows(1);
    S()->st_cursor.concurrency = SQL_CONCUR_LOCK;
    int64_t big = 0;
    SQLGUID guid{};
    SQLINTEGER c = 0, d = 0;
    SQLLEN cLen = 0, dLen = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SBIGINT, &big, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_GUID, &guid, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, &c, 0, &cLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_LONG, &d, 0, &dLen), SQL_SUCCESS);
    S()->st_cursor.retrieveData = SQL_RD_OFF;
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    big = -42;
    guid = SQLGUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    cLen = SQL_COLUMN_IGNORE;
    dLen = SQL_NULL_DATA;
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.columns, (std::vector<uint16_t>{1, 2, 4}));
    ASSERT_EQ(g_handed.values.size(), 3u);
    EXPECT_EQ(g_handed.values[0].width, 32u);
    EXPECT_EQ(Trimmed(g_handed.values[0].cells[0]), "-42");
    EXPECT_EQ(g_handed.values[1].width, 37u);
    EXPECT_EQ(g_handed.values[1].cells[0], std::string("12345678-9ABC-DEF0-0102-030405060708") + '\0');
    EXPECT_EQ(g_handed.values[2].indicators[0], kIndNull);
}

// Row 0 is every row: the rows the row-operation array skips are marked in
// the values and their status entries are left alone.
TEST_F(SetPos, EveryRowUpdateSkipsIgnoredRows)
{
    Fetched();
    SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    statuses[1] = 77;
    strcpy(names[0], "{d '2015-11-07'}");
    nameInd[0] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    // A date escape goes as the date's text.
    EXPECT_EQ(Trimmed(g_handed.values[1].cells[0]), "2015-11-07");
    EXPECT_EQ(g_handed.row, static_cast<uint32_t>(-2));
    ASSERT_EQ(g_handed.values.size(), 2u);
    EXPECT_EQ(g_handed.values[0].indicators, (std::vector<uint16_t>{kIndValue, kIndRowIgnored, kIndValue}));
    EXPECT_EQ(Trimmed(g_handed.values[1].cells[2]), "three");
    EXPECT_EQ((std::vector<int>{statuses[0], statuses[1], statuses[2]}),
              (std::vector<int>{SQL_ROW_UPDATED, 77, SQL_ROW_UPDATED}));
}

// A delete hands down one mark per row; "some rows of several not changed"
// is a warning (01S01, error in row) with the statuses stored, "the row was
// not as shown" a warning too (01001, cursor operation conflict), another
// failure an error; the statuses the layer handed out are stored in every
// case.
TEST_F(SetPos, DeleteMarksTheRowsAndTheLayersAnswerDecides)
{
    Fetched();
    g_statuses = {SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_DELETED};
    g_result = 81;
    EXPECT_EQ(SQLSetPos(stmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S01");
    ASSERT_EQ(g_handed.values.size(), 1u);
    EXPECT_EQ(g_handed.values[0].type, CTYPE_BIT);
    EXPECT_EQ(g_handed.values[0].indicators.size(), 3u);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_DELETED);

    // A deleted row cannot be updated or refreshed.
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY109");
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    g_statuses = {SQL_ROW_ERROR};
    g_result = 91;
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    g_statuses = {SQL_ROW_ERROR};
    g_result = 15;
    EXPECT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_ERROR);
}

// A value given at execution is asked for with SQLParamData, collected with
// SQLPutData, and the row goes down once it is in.
TEST_F(SetPos, ValuesGivenAtExecutionAreCollectedFirst)
{
    Fetched();
    nameInd[0] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
    EXPECT_EQ(g_handed.calls, 0);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << State();
    EXPECT_EQ(token, names[0]);
    char part1[] = "long ";
    char part2[] = "value";
    ASSERT_EQ(SQLPutData(stmt, part1, SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLPutData(stmt, part2, SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.calls, 1);
    ASSERT_EQ(g_handed.values.size(), 2u);
    EXPECT_EQ(Trimmed(g_handed.values[1].cells[0]), "long value");
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
}

// SQL_ADD with a row beyond the rowset would read past the application's
// arrays: refused before the layer is asked.
TEST_F(SetPos, AddBeyondTheRowsetIsARowValueError)
{
    Fetched();
    EXPECT_EQ(SQLSetPos(stmt, 4, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    EXPECT_EQ(g_handed.calls, 0);
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.operation, SQL_ADD);
    EXPECT_EQ(g_handed.values[1].cells.size(), 3u);

    // Rows are added without a rowset fetched first.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    Result({ExecCol("ID", SQL_INTEGER, CTYPE_SLONG, 4), ExecCol("NAME", SQL_VARCHAR, CTYPE_VCHR, 16)}, {});
    S()->st_cursor.concurrency = SQL_CONCUR_LOCK;
    strcpy(names[2], "new");
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.calls, 2);
    EXPECT_EQ(Trimmed(g_handed.values[1].cells[2]), "new");
}

// Bookmarks bound column-wise as SQL_C_BOOKMARK are read 8 bytes apart;
// the update goes down with one values row per bookmark, and the IRD's
// statuses and the rows fetched tell what became of them.
TEST_F(SetPos, BulkUpdateReadsBookmarksAtTheirStride)
{
    S()->st_cursor.useBookmarks = SQL_UB_VARIABLE;
    Fetched();
    uint64_t bookmarks[3] = {};
    SQLLEN bookmarkInd[3] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, bookmarks, 0, bookmarkInd), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    const int32_t first = S()->st_cursor.firstRow;
    ASSERT_GE(first, 1);
    bookmarks[0] = first + 2;
    bookmarks[1] = first;
    bookmarks[2] = first + 1;
    ids[0] = 10;
    ids[1] = 20;
    ids[2] = 30;
    g_statuses = {SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED};
    ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.operation, SQL_UPDATE_BY_BOOKMARK);
    EXPECT_EQ(g_handed.bookmarks,
              (std::vector<uint32_t>{uint32_t(first + 2), uint32_t(first), uint32_t(first + 1)}));
    ASSERT_EQ(g_handed.values.size(), 2u);
    EXPECT_EQ(g_handed.values[0].cells[2], std::string("\x1E\0\0\0", 4));
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(S()->st_cursor.firstRow, -1);

    // Bookmarks may name rows outside the rowset, which no longer numbers
    // its rows: they go down all the same.
    bookmarks[1] = first + 7;
    g_statuses = {SQL_ROW_DELETED, SQL_ROW_DELETED, SQL_ROW_DELETED};
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(g_handed.operation, SQL_DELETE_BY_BOOKMARK);
    EXPECT_EQ(g_handed.bookmarks,
              (std::vector<uint32_t>{uint32_t(first + 2), uint32_t(first + 7), uint32_t(first + 1)}));
}

}  // namespace
}  // namespace vnxtest
