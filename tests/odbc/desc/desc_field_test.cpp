// Descriptor fields: the table of fields walked for every kind of
// descriptor (read and write access with their SQLSTATEs), the values the
// reader gives from the statement's live state, and the writer's effects.
#include "../stmt_fixture.h"

#include "odbc/desc/desc_field.h"
#include "shared/form.h"

#include <cstring>
#include <string>

namespace vnxtest {
namespace {

// Checks descriptor fields in two ways: first by walking kDescFields against each kind of
// descriptor listed here, then by targeted tests of single values and effects. The DescField
// fixture prepares one statement with eight described columns, two parameters, two bound columns
// and one bound parameter, plus a separate user descriptor. Of() maps a kind to its handle, and
// Number() and Text() read a field through the exported function. Writes are checked against the
// statement itself, because bindings, rowset size and row counters live there and the descriptors
// write through to them.
constexpr DescKind kKinds[] = {DescKind::Ird, DescKind::Ipd, DescKind::Ard, DescKind::Apd,
                               DescKind::User};

// The names appear in the trace of a failing case, which tells the iterations of the loops apart.
const char *KindName(DescKind k)
{
    switch (k) {
    case DescKind::Ird:
        return "IRD";
    case DescKind::Ipd:
        return "IPD";
    case DescKind::Ard:
        return "ARD";
    case DescKind::Apd:
        return "APD";
    default:
        return "USER";
    }
}

// The table's readOn and writeOn masks give each kind the bit at its enumerator's value, so a kind
// with value 2 is tested with mask 4.
uint8_t Bit(DescKind k) { return static_cast<uint8_t>(1u << static_cast<int>(k)); }

// The expected numbers and names in the tests depend on the columns and bindings made in SetUp.
// Adding, reordering or resizing a column there changes counts, record numbers and lengths further
// down.
class DescField : public StmtTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because it supplies the stmt and dbc used below.
        StmtTest::SetUp();
        FakeColumn id = Col("ID", SQL_INTEGER, 10, 0, CTYPE_SLONG);
        id.nullable = 0x10;  // not nullable, read only
        FakeColumn name = Col("NAME", SQL_VARCHAR, 20);
        // The base name differs from the column's own name, so a reader that confused the two
        // would be caught.
        name.baseColumn = "FULLNAME";
        name.baseTable = "T";
        name.baseSchema = "S";
        name.baseCatalog = "C";
        // Records 1 to 8 are an integer, a varchar, a timestamp, an interval, a bigint, a numeric,
        // a wide varchar and a column without a name. Each stands for a different rule for
        // lengths, precision or naming.
        Result(stmt, {id, name, Col("TS", SQL_TYPE_TIMESTAMP, 26, 6), Col("IV", 106, 10, 3),
                      Col("BIG", SQL_BIGINT, 19), Col("AMT", SQL_NUMERIC, 10, 2),
                      Col("NV", SQL_WVARCHAR, 10), Col("", SQL_INTEGER, 10)});
        // Two parameters are described but only the first is bound, which leaves the second to
        // show what an unbound parameter reports.
        Params(stmt, {Col("p1", SQL_INTEGER, 10), Col("p2", SQL_CHAR, 5)});
        // Both columns get 22 bytes but differ in character width. With one terminator taken off,
        // the wide buffer holds 22 / 2 - 1 = 10 characters and the narrow one 22 - 1 = 21.
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_WCHAR, wide, 22, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, 22, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &param,
                                   0, &ind),
                  SQL_SUCCESS);
        // The IPD has a record per parameter marker.
        ASSERT_EQ(SQLSetDescField(Handle(StmtOf(stmt)->st_ipd), 0, SQL_DESC_COUNT, IntValue(2), 0),
                  SQL_SUCCESS);
        user = UserDesc(dbc);
        // This write creates record 1 of the user descriptor, so that the walks over record fields
        // have a record to read there.
        ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_CHAR), 0),
                  SQL_SUCCESS);
    }

    SQLHDESC Of(DescKind k)
    {
        // The handle is taken from the statement at each call, so it follows whichever descriptor
        // the statement uses at that moment.
        Stmt *s = StmtOf(stmt);
        switch (k) {
        case DescKind::Ird:
            return Handle(s->st_ird);
        case DescKind::Ipd:
            return Handle(s->st_ipd);
        case DescKind::Ard:
            return Handle(s->st_ard);
        case DescKind::Apd:
            return Handle(s->st_apd);
        default:
            return user;
        }
    }

    // Reads a numeric field, widened by the length the driver reported.
    int64_t Number(DescKind k, SQLSMALLINT rec, SQLSMALLINT field, SQLRETURN expect = SQL_SUCCESS)
    {
        // The reported length decides how many bytes count, and the signed types extend the sign.
        // SQL_C_WCHAR is -8 and is returned in two bytes; reading all eight bytes of the zeroed
        // buffer would give 65528 on a little-endian machine. Any length other than 2 or 4 is read
        // as eight bytes. When a call is expected to fail the result carries no meaning, so such
        // callers ignore it.
        unsigned char buf[8] = {};
        SQLINTEGER length = -1;
        EXPECT_EQ(SQLGetDescField(Of(k), rec, field, buf, sizeof buf, &length), expect)
            << KindName(k) << " rec " << rec << " field " << field << " "
            << DescState(Of(k));
        int64_t v = 0;
        if (length == 2) {
            int16_t n;
            memcpy(&n, buf, 2);
            v = n;
        } else if (length == 4) {
            int32_t n;
            memcpy(&n, buf, 4);
            v = n;
        } else {
            memcpy(&v, buf, 8);
        }
        return v;
    }

    std::string Text(DescKind k, SQLSMALLINT rec, SQLSMALLINT field)
    {
        // The buffer is larger than any name used in these tests, so a cut name, which would
        // return SQL_SUCCESS_WITH_INFO, does not occur and plain success is required.
        char buf[128] = {};
        EXPECT_EQ(SQLGetDescField(Of(k), rec, field, buf, sizeof buf, nullptr), SQL_SUCCESS)
            << KindName(k) << " rec " << rec << " field " << field << " " << DescState(Of(k));
        return buf;
    }

    char16_t wide[11] = {};
    char text[22] = {};
    int32_t param = 0;
    SQLLEN ind = 0;
    SQLHDESC user = nullptr;
};

// Every field of the table read on every kind of descriptor: served where
// the table says so, S1091 where it does not.
TEST_F(DescField, TheTableDecidesWhichKindServesAReadOfEachField)
{
    // Adding a field to the table adds it to this walk, so its read mask and form must match what
    // the reader really does.
    for (const DescFieldInfo &f : kDescFields) {
        for (DescKind k : kKinds) {
            SCOPED_TRACE(std::string(f.name) + " on " + KindName(k));
            alignas(8) char buf[256] = {};
            SQLINTEGER length = 0;
            // Header fields are asked of record 0 and record fields of record 1, which SetUp made
            // sure exists in each descriptor.
            const SQLRETURN rc =
                SQLGetDescField(Of(k), f.header ? 0 : 1, f.id, buf, sizeof buf, &length);
            if (f.readOn & Bit(k)) {
                EXPECT_TRUE(rc == SQL_SUCCESS) << rc << " " << DescState(Of(k));
                // Small fields are two bytes and integers four; what remains, such as pointers, is
                // eight. A text field has no fixed width, so it is compared with its own length
                // and always passes this check.
                const SQLINTEGER width = f.form == DescForm::Small     ? 2
                                         : f.form == DescForm::Integer ? 4
                                         : f.form == DescForm::Text    ? length
                                                                       : 8;
                EXPECT_EQ(length, width);
            } else {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(DescState(Of(k)), "S1091");
            }
        }
    }
}

// Every field of the table written on every kind of descriptor: read-only
// fields S1091 everywhere, record fields of an IRD S1016, fields the writer
// does not handle IM001, the others by role.
TEST_F(DescField, TheTableDecidesWhichKindAcceptsAWriteOfEachField)
{
    // The writes pile up on the same descriptors, since nothing is reset between iterations. The
    // expected answers therefore depend on the field and the kind alone, never on what an earlier
    // write left behind.
    for (const DescFieldInfo &f : kDescFields) {
        for (DescKind k : kKinds) {
            SCOPED_TRACE(std::string(f.name) + " on " + KindName(k));
            // A user descriptor no statement uses is written as an APD.
            const DescKind role = k == DescKind::User ? DescKind::Apd : k;
            // The concise type is given a real C type, so that the answer turns on access and not
            // on the value; for the rest 0 or a null pointer serves.
            const SQLPOINTER value =
                IntValue(f.id == SQL_DESC_CONCISE_TYPE ? SQL_C_CHAR : 0);
            const SQLRETURN rc = SQLSetDescField(Of(k), f.header ? 0 : 1, f.id, value, 0);
            std::string want;
            // The order of these tests mirrors the precedence of the errors. A read-only record
            // field of an IRD gives S1091 and not S1016, and an unhandled record field of an IRD
            // gives S1016 and not IM001.
            if (f.write == DescWrite::ReadOnly)
                want = "S1091";
            else if (!f.header && k == DescKind::Ird)
                want = "S1016";
            else if (f.write == DescWrite::Unhandled)
                want = "IM001";
            else if (!(f.writeOn & Bit(role)))
                want = "S1091";
            // An empty expectation means that no rule forbids the write, so it has to succeed.
            if (want.empty()) {
                EXPECT_EQ(rc, SQL_SUCCESS) << DescState(Of(k));
            } else {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(DescState(Of(k)), want);
            }
        }
    }
}

// The expected value is 64 bits wide to match what Number() returns, whatever the width of the
// field.
struct NumberCase {
    DescKind kind;
    SQLSMALLINT rec;
    SQLSMALLINT field;
    int64_t value;
};

TEST_F(DescField, NumericFieldsComeFromTheStatementsLiveState)
{
    // Record 0 of the IRD stands for the bookmark column, and its fields are asked for below, so
    // bookmarks are switched on first.
    StmtOf(stmt)->st_cursor.useBookmarks = 1;
    // Lengths follow the type. VARCHAR(20) takes 20 * 4 = 80 octets at worst in UTF-8, or 20 in a
    // code page of one byte per character. NVARCHAR(10) takes 10 * 2 = 20. NUMERIC(10,2) takes 12,
    // the ten digits plus a sign and a point. INTEGER has a length of 10 digits but 4 octets. In
    // the ARD, the two 22-byte buffers give lengths of 10 and 21 characters, and in the APD the
    // long parameter gives 4 although it was bound with a length of 0.
    const NumberCase cases[] = {
        // The bookmark column.
        {DescKind::Ird, 0, SQL_DESC_TYPE, SQL_CHAR},
        {DescKind::Ird, 0, SQL_DESC_LENGTH, 8},
        {DescKind::Ird, 0, SQL_DESC_OCTET_LENGTH, 8},
        {DescKind::Ird, 0, SQL_DESC_DISPLAY_SIZE, 8},
        {DescKind::Ird, 0, SQL_DESC_UNSIGNED, SQL_TRUE},
        // INTEGER, not nullable, read only.
        {DescKind::Ird, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER},
        {DescKind::Ird, 1, SQL_DESC_LENGTH, 10},
        {DescKind::Ird, 1, SQL_DESC_OCTET_LENGTH, 4},
        {DescKind::Ird, 1, SQL_DESC_PRECISION, 10},
        {DescKind::Ird, 1, SQL_DESC_NUM_PREC_RADIX, 10},
        {DescKind::Ird, 1, SQL_DESC_NULLABLE, SQL_NO_NULLS},
        {DescKind::Ird, 1, SQL_DESC_UPDATABLE, SQL_ATTR_READONLY},
        {DescKind::Ird, 1, SQL_DESC_UNSIGNED, SQL_FALSE},
        {DescKind::Ird, 1, SQL_DESC_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
        {DescKind::Ird, 1, SQL_DESC_CASE_SENSITIVE, SQL_FALSE},
        {DescKind::Ird, 1, SQL_DESC_DISPLAY_SIZE, 10},
        {DescKind::Ird, 1, SQL_DESC_UNNAMED, SQL_NAMED},
        // VARCHAR(20), nullable, no updatability given.
        {DescKind::Ird, 2, SQL_DESC_UNSIGNED, SQL_TRUE},
        {DescKind::Ird, 2, SQL_DESC_SEARCHABLE, SQL_SEARCHABLE},
        {DescKind::Ird, 2, SQL_DESC_CASE_SENSITIVE, SQL_TRUE},
        {DescKind::Ird, 2, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
        {DescKind::Ird, 2, SQL_DESC_NULLABLE, SQL_NULLABLE},
        {DescKind::Ird, 2, SQL_DESC_LENGTH, 20},
        // Its octets: UTF-8 at worst in the Unicode driver, the code page's byte.
        {DescKind::Ird, 2, SQL_DESC_OCTET_LENGTH, ThisDriverForm().unicode ? 80 : 20},
        // TIMESTAMP(26,6).
        {DescKind::Ird, 3, SQL_DESC_TYPE, SQL_DATETIME},
        {DescKind::Ird, 3, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP},
        {DescKind::Ird, 3, SQL_DESC_PRECISION, 6},
        {DescKind::Ird, 3, SQL_DESC_OCTET_LENGTH, 16},
        // INTERVAL SECOND with 3 digits.
        {DescKind::Ird, 4, SQL_DESC_TYPE, SQL_INTERVAL},
        {DescKind::Ird, 4, SQL_DESC_DATETIME_INTERVAL_CODE, 6},
        {DescKind::Ird, 4, SQL_DESC_PRECISION, 3},
        // BIGINT, NUMERIC(10,2), NVARCHAR(10).
        {DescKind::Ird, 5, SQL_DESC_OCTET_LENGTH, 8},
        {DescKind::Ird, 6, SQL_DESC_OCTET_LENGTH, 12},
        {DescKind::Ird, 6, SQL_DESC_SCALE, 2},
        {DescKind::Ird, 6, SQL_DESC_FIXED_PREC_SCALE, SQL_TRUE},
        {DescKind::Ird, 6, SQL_DESC_UNSIGNED, SQL_FALSE},
        {DescKind::Ird, 7, SQL_DESC_OCTET_LENGTH, 20},
        {DescKind::Ird, 7, SQL_DESC_LENGTH, 10},
        {DescKind::Ird, 8, SQL_DESC_UNNAMED, SQL_UNNAMED},
        // Parameters.
        {DescKind::Ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER},
        {DescKind::Ipd, 1, SQL_DESC_NULLABLE, SQL_NULLABLE},
        {DescKind::Ipd, 1, SQL_DESC_UNSIGNED, SQL_FALSE},
        {DescKind::Ipd, 2, SQL_DESC_UNSIGNED, SQL_TRUE},
        {DescKind::Ipd, 2, SQL_DESC_LENGTH, 5},
        {DescKind::Ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT},
        // Not bound: a new record's direction.
        {DescKind::Ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT},
        // Bound columns and parameters.
        {DescKind::Ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_WCHAR},
        {DescKind::Ard, 1, SQL_DESC_LENGTH, 10},
        {DescKind::Ard, 2, SQL_DESC_LENGTH, 21},
        {DescKind::Ard, 2, SQL_DESC_OCTET_LENGTH, 22},
        {DescKind::Apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_LONG},
        {DescKind::Apd, 1, SQL_DESC_LENGTH, 4},
        {DescKind::Apd, 1, SQL_DESC_OCTET_LENGTH, 4},
        // Headers.
        {DescKind::Ird, 0, SQL_DESC_COUNT, 8},
        {DescKind::Ard, 0, SQL_DESC_COUNT, 2},
        {DescKind::Ard, 0, SQL_DESC_ARRAY_SIZE, 1},
        {DescKind::User, 0, SQL_DESC_ARRAY_SIZE, 1},
        {DescKind::Ird, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_AUTO},
        {DescKind::User, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER},
        {DescKind::User, 1, SQL_DESC_TYPE, SQL_C_CHAR},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " rec " + std::to_string(c.rec) + " field " +
                     std::to_string(c.field));
        EXPECT_EQ(Number(c.kind, c.rec, c.field), c.value);
    }
}

// The same shape as NumberCase, for fields that are read through Text().
struct TextCase {
    DescKind kind;
    SQLSMALLINT rec;
    SQLSMALLINT field;
    const char *value;
};

TEST_F(DescField, TextFieldsComeFromTheDescriptionsAndTheTypeInformation)
{
    StmtOf(stmt)->st_cursor.useBookmarks = 1;
    // The type information is replaced by three known types. INTEGER has no literal prefix or
    // suffix, and no entry matches the timestamp column, so both cases of a missing answer are
    // covered.
    FakeStatements::instance().setTypeInfo({{SQL_INTEGER, "INTEGER", std::nullopt, std::nullopt},
                                            {SQL_VARCHAR, "VARCHAR", "'", "'"},
                                            {SQL_CHAR, "CHAR", "'", "'"}});
    // The name and label of column 2 are its own name while the base column name is FULLNAME, and
    // the table name and base table name agree. The IPD case shows that parameters get their type
    // names from the same lookup.
    const TextCase cases[] = {
        {DescKind::Ird, 0, SQL_DESC_NAME, "BOOKMARK"},
        {DescKind::Ird, 0, SQL_DESC_LABEL, "BOOKMARK"},
        {DescKind::Ird, 0, SQL_DESC_TYPE_NAME, "CHAR"},
        {DescKind::Ird, 0, SQL_DESC_TABLE_NAME, ""},
        {DescKind::Ird, 1, SQL_DESC_NAME, "ID"},
        {DescKind::Ird, 1, SQL_DESC_LABEL, "ID"},
        {DescKind::Ird, 1, SQL_DESC_TYPE_NAME, "INTEGER"},
        {DescKind::Ird, 1, SQL_DESC_LITERAL_PREFIX, ""},
        {DescKind::Ird, 2, SQL_DESC_NAME, "NAME"},
        {DescKind::Ird, 2, SQL_DESC_LABEL, "NAME"},
        {DescKind::Ird, 2, SQL_DESC_BASE_COLUMN_NAME, "FULLNAME"},
        {DescKind::Ird, 2, SQL_DESC_TABLE_NAME, "T"},
        {DescKind::Ird, 2, SQL_DESC_BASE_TABLE_NAME, "T"},
        {DescKind::Ird, 2, SQL_DESC_SCHEMA_NAME, "S"},
        {DescKind::Ird, 2, SQL_DESC_CATALOG_NAME, "C"},
        {DescKind::Ird, 2, SQL_DESC_LITERAL_PREFIX, "'"},
        {DescKind::Ird, 2, SQL_DESC_LITERAL_SUFFIX, "'"},
        {DescKind::Ird, 2, SQL_DESC_LOCAL_TYPE_NAME, ""},
        {DescKind::Ipd, 2, SQL_DESC_TYPE_NAME, "CHAR"},
        {DescKind::Ird, 3, SQL_DESC_TYPE_NAME, ""},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " rec " + std::to_string(c.rec) + " field " +
                     std::to_string(c.field));
        EXPECT_EQ(Text(c.kind, c.rec, c.field), c.value);
    }
    // Each lookup runs on a hidden statement that is gone afterwards.
    EXPECT_EQ(FakeOpTable::instance().count("DRV_DDGetTypeInfo"),
              FakeOpTable::instance().count("DRV_FreeStmt"));
}

// An override for a single column beats one for record 0, which applies to the columns in general,
// and both come before the column description and the type information.
TEST_F(DescField, OverridesComeFirstOnTheIrd)
{
    ConnOf(dbc)->cn_hasDescribeColsEx = 1;
    // The result made in SetUp is dropped so that the reads below do not rest on a description
    // that was made before the overrides existed.
    StmtFreeResult(StmtOf(stmt));
    // Each entry starts with its record number and field. For the type name, record 0 says ANY and
    // record 1 says INTEGER4, so column 1 reads INTEGER4 and column 2 falls back to ANY. The
    // searchable entry has no rival, so both columns read SQL_PRED_NONE.
    FakeStatements::instance().setOverrides({
        {0, SQL_DESC_SEARCHABLE, 1, SQL_PRED_NONE, ""},
        {0, SQL_DESC_TYPE_NAME, 0, 0, "ANY"},
        {1, SQL_DESC_TYPE_NAME, 0, 0, "INTEGER4"},
        {2, kDescExpression, 1, 1, ""},
        {1, kDescKeyColumn, 1, 1, ""},
        {2, SQL_DESC_AUTO_UNIQUE_VALUE, 1, 1, ""},
    });
    EXPECT_EQ(Number(DescKind::Ird, 1, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
    EXPECT_EQ(Number(DescKind::Ird, 2, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
    EXPECT_EQ(Text(DescKind::Ird, 1, SQL_DESC_TYPE_NAME), "INTEGER4");
    EXPECT_EQ(Text(DescKind::Ird, 2, SQL_DESC_TYPE_NAME), "ANY");
    // Column 2 is marked as an expression, so the base name FULLNAME from SetUp is no longer
    // reported, while its label stays.
    EXPECT_EQ(Text(DescKind::Ird, 2, SQL_DESC_BASE_COLUMN_NAME), "");
    EXPECT_EQ(Text(DescKind::Ird, 2, SQL_DESC_LABEL), "NAME");
    EXPECT_EQ(Number(DescKind::Ird, 1, kDescKeyColumn), 1);
    // Column 1 alone was given the key override, and a column without one reads 0.
    EXPECT_EQ(Number(DescKind::Ird, 2, kDescKeyColumn), 0);
    EXPECT_EQ(Number(DescKind::Ird, 2, SQL_DESC_AUTO_UNIQUE_VALUE), 1);
    // Both type names came from overrides, so the type information was never asked for.
    EXPECT_EQ(FakeOpTable::instance().count("DRV_DDGetTypeInfo"), 0u);
}

TEST_F(DescField, RecordNumbersAreCheckedFirst)
{
    // The parameter descriptors have no bookmark record, so record 0 is an invalid number for a
    // record field there. Only the return code and the state matter here, and the value from
    // Number() is dropped.
    Number(DescKind::Ipd, 0, SQL_DESC_CONCISE_TYPE, SQL_ERROR);
    EXPECT_EQ(DescState(Of(DescKind::Ipd)), "07009");
    Number(DescKind::Apd, 0, SQL_DESC_CONCISE_TYPE, SQL_ERROR);
    EXPECT_EQ(DescState(Of(DescKind::Apd)), "07009");
    for (DescKind k : kKinds) {
        // A negative record number fails on each kind, including the IRD and ARD, where 0 can be a
        // real record.
        Number(k, -1, SQL_DESC_CONCISE_TYPE, SQL_ERROR);
        EXPECT_EQ(DescState(Of(k)), "07009");
    }
    // Past the count: no data and no diagnostic.
    Number(DescKind::Ird, 9, SQL_DESC_CONCISE_TYPE, SQL_NO_DATA);
    // The loop above left 07009 on this IRD, so finding no record here also shows that the later
    // call cleared it.
    EXPECT_EQ(GetDiag(SQL_HANDLE_DESC, Of(DescKind::Ird)).rc, SQL_NO_DATA);
    Number(DescKind::Ard, 3, SQL_DESC_DISPLAY_SIZE, SQL_NO_DATA);
    // The bookmark record of the IRD needs bookmarks for its names.
    char buf[8];
    // Bookmarks stay off in this test, unlike in the two tests of values above.
    EXPECT_EQ(SQLGetDescField(Of(DescKind::Ird), 0, SQL_DESC_TABLE_NAME, buf, sizeof buf, nullptr),
              SQL_ERROR);
    EXPECT_EQ(DescState(Of(DescKind::Ird)), "07009");
    // A field no descriptor has is an invalid field, whatever the record.
    for (SQLSMALLINT rec : {1, 3}) {
        // The ARD has two records, so record 3 lies past its count and would give SQL_NO_DATA for
        // a known field. The error in both cases shows that the field is checked before the count.
        Number(DescKind::Ard, rec, 3, SQL_ERROR);
        EXPECT_EQ(DescState(Of(DescKind::Ard)), "S1091");
    }
    EXPECT_EQ(SQLSetDescField(Of(DescKind::Ard), 1, 9999, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(DescState(Of(DescKind::Ard)), "S1091");
}

TEST_F(DescField, TheIrdNeedsAResult)
{
    // A new statement has no result to describe, so even the count of its IRD is a sequence error
    // and not 0.
    SQLHSTMT fresh = Statement(dbc);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLGetDescField(Handle(StmtOf(fresh)->st_ird), 0, SQL_DESC_COUNT, &count, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(DescState(Handle(StmtOf(fresh)->st_ird)), "S1010");
    // A result without columns has no record 1.
    Result(fresh, {});
    // Once a result exists, a count of 0 is a valid answer, which keeps a statement without
    // columns distinct from one that has not been prepared.
    EXPECT_EQ(SQLGetDescField(Handle(StmtOf(fresh)->st_ird), 0, SQL_DESC_COUNT, &count, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLGetDescField(Handle(StmtOf(fresh)->st_ird), 1, SQL_DESC_TYPE, &type, 0, nullptr),
              SQL_NO_DATA);
}

TEST_F(DescField, ADataPointerIsReadFromTheBindingNotTheRecord)
{
    Stmt *s = StmtOf(stmt);
    // Writing a length to record 3 extends the ARD past its two bound columns without binding
    // column 3.
    ASSERT_EQ(SQLSetDescField(Handle(s->st_ard), 3, SQL_DESC_OCTET_LENGTH, IntValue(4), 0),
              SQL_SUCCESS);
    // The pointer is planted in the record behind the API's back. The read must still return null,
    // since column 3 has no binding. Starting p at a non-null address proves that the null was
    // written by the call.
    DescRecGet(s->st_ard, 3)->data_ptr = &param;
    SQLPOINTER p = &param;
    EXPECT_EQ(SQLGetDescField(Handle(s->st_ard), 3, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(SQLGetDescField(Handle(s->st_ard), 2, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(p, text);
}

TEST_F(DescField, PointerAndTextBufferLengths)
{
    SQLHDESC ard = Of(DescKind::Ard);
    // A pointer field is not text: any buffer length reads it whole.
    SQLUSMALLINT statuses[2] = {};
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    // The 4 is less than a 64-bit pointer needs, yet the pointer must come back whole.
    for (const SQLINTEGER length : {0, 4, SQL_IS_POINTER}) {
        SQLPOINTER p = nullptr;
        EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, length, nullptr), SQL_SUCCESS)
            << length;
        EXPECT_EQ(p, statuses) << length;
    }
    // The array is local to this test, so the descriptor is made to let go of its address again.
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
    // A negative length for a text field is refused, not taken as room.
    char buf[4] = "xyz";
    EXPECT_EQ(SQLGetDescField(Of(DescKind::Ird), 1, SQL_DESC_NAME, buf, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(Of(DescKind::Ird)), "S1090");
    // The refused call must not touch the buffer, not even to write a terminator.
    EXPECT_STREQ(buf, "xyz");
}

TEST_F(DescField, NamesAreCutToTheBufferInEitherForm)
{
    SQLHDESC ipd = Of(DescKind::Ipd);
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char *>("ABCDEFGHIJ"), SQL_NTS),
              SQL_SUCCESS);
    char narrow[16];
    SQLINTEGER length = 0;
    // Ten bytes hold nine characters and the terminator, so the J is lost, while the length still
    // reports the full 10. With eleven bytes the name fits and the warning goes away.
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, narrow, 10, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(narrow, "ABCDEFGHI");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(DescState(ipd), "01004");
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, narrow, 11, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "ABCDEFGHIJ");
    SQLWCHAR wide[16] = {};
    // The wide call counts bytes, not characters: 20 bytes are ten units, or nine characters and a
    // terminator. The length of 20 is that of the whole ten-character name, and 22 bytes are
    // enough for it.
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, wide, 20, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"ABCDEFGHI");
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, wide, 22, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"ABCDEFGHIJ");
    // A wide name written in UTF-16 reads back narrow as UTF-8.
    const char16_t named[] = u"N\u00e9";
    // The length of 4 is again in bytes and covers two UTF-16 units. Read back narrow, the
    // accented letter takes two bytes, so the name has three.
    ASSERT_EQ(SQLSetDescFieldW(ipd, 2, SQL_DESC_NAME, const_cast<char16_t *>(named), 4), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_NAME, narrow, sizeof narrow, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "N\xC3\xA9");
}

// --- the writer ---------------------------------------------------------------

TEST_F(DescField, TypesFillTheirDependentFields)
{
    SQLHDESC apd = Of(DescKind::Apd);
    // A single write of the concise type splits into the verbose type and its code, and sets the
    // default precision of 6 for a timestamp.
    ASSERT_EQ(SQLSetDescField(apd, 3, SQL_DESC_CONCISE_TYPE, IntValue(SQL_TYPE_TIMESTAMP), 0),
              SQL_SUCCESS);
    DescRecord *r = DescRecGet(StmtOf(stmt)->st_apd, 3);
    EXPECT_EQ(r->type, SQL_DATETIME);
    EXPECT_EQ(r->datetime_interval_code, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(r->precision, 6);
    // An unknown type code is refused with S1092 before it can fill any dependent field with
    // success.
    EXPECT_EQ(SQLSetDescField(user, 2, SQL_DESC_CONCISE_TYPE, IntValue(5000), 0), SQL_ERROR);
    EXPECT_EQ(DescState(user), "S1092");

    // The order matters here: the code is stored first, so writing SQL_DATETIME can combine with
    // it at once, and code 2 makes the concise type SQL_TYPE_TIME.
    ASSERT_EQ(SQLSetDescField(user, 3, SQL_DESC_DATETIME_INTERVAL_CODE, IntValue(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 3, SQL_DESC_TYPE, IntValue(SQL_DATETIME), 0), SQL_SUCCESS);
    EXPECT_EQ(Number(DescKind::User, 3, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIME);
    // SQL_TYPE_DATE is a concise type and not valid as a verbose one. The write fails, but the
    // next check shows that a failed write of this field still changes the record.
    EXPECT_EQ(SQLSetDescField(user, 3, SQL_DESC_TYPE, IntValue(SQL_TYPE_DATE), 0), SQL_ERROR);
    EXPECT_EQ(DescState(user), "S1092");
    // The bad type stays stored.
    EXPECT_EQ(Number(DescKind::User, 3, SQL_DESC_TYPE), SQL_TYPE_DATE);
    ASSERT_EQ(SQLSetDescField(user, 4, SQL_DESC_CONCISE_TYPE, IntValue(SQL_INTERVAL_DAY_TO_SECOND), 0),
              SQL_SUCCESS);
    // The concise interval type yields the verbose SQL_INTERVAL and code 10, with a default
    // leading precision of 2 and a seconds precision of 6.
    EXPECT_EQ(Number(DescKind::User, 4, SQL_DESC_TYPE), SQL_INTERVAL);
    EXPECT_EQ(Number(DescKind::User, 4, SQL_DESC_DATETIME_INTERVAL_CODE), 10);
    EXPECT_EQ(Number(DescKind::User, 4, SQL_DESC_DATETIME_INTERVAL_PRECISION), 2);
    EXPECT_EQ(Number(DescKind::User, 4, SQL_DESC_PRECISION), 6);
}

TEST_F(DescField, CountTruncatesExtendsAndUnbindsWhatLiesAbove)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC ard = Of(DescKind::Ard);
    // The count goes from 2 up to 5, which creates empty records, and then down to 1, which
    // removes records and the binding of column 2 but keeps column 1. dc_count and the number of
    // stored records must agree after each step.
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(5), 0), SQL_SUCCESS);
    EXPECT_EQ(DescRecCount(s->st_ard), 5);
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(1), 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ard->dc_count, 1);
    EXPECT_EQ(DescRecCount(s->st_ard), 1);
    EXPECT_NE(StmtBoundColumnGet(1, s), nullptr);
    EXPECT_EQ(StmtBoundColumnGet(2, s), nullptr);
    // A negative count is refused.
    EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(-2), 0), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "S1024");
    // The refused write leaves the count, and so the remaining binding, as it was.
    EXPECT_EQ(s->st_ard->dc_count, 1);
    // 0 unbinds every column.
    EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(0), 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ard->dc_count, 0);
    EXPECT_EQ(StmtBoundColumnGet(1, s), nullptr);
    // Extending the APD extends the IPD with it.
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Apd), 0, SQL_DESC_COUNT, IntValue(4), 0), SQL_SUCCESS);
    // The IPD held two records from SetUp, so the 4 can only come from the write to the APD.
    EXPECT_EQ(s->st_ipd->dc_count, 4);
    // Lowering the APD's count unbinds the parameters above it.
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &param, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Apd), 0, SQL_DESC_COUNT, IntValue(2), 0), SQL_SUCCESS);
    // An unbound parameter keeps its entry and loses its value pointer, whereas an unbound column
    // has no entry at all. Code that asks for a parameter must therefore look at value and not
    // just at the entry.
    EXPECT_EQ(StmtBoundParamGet(3, s)->value, nullptr);
    EXPECT_EQ(StmtBoundParamGet(1, s)->value, &param);
}

TEST_F(DescField, RecordWritesExtendAndUnbind)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC ard = Of(DescKind::Ard);
    // Binding column 3 raises the count to 3 and lowering the count to 2 unbinds it again. The
    // steps up to the direct truncation check that this can be repeated.
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(2), 0), SQL_SUCCESS);
    ASSERT_EQ(StmtBoundColumnGet(3, s), nullptr);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    ASSERT_EQ(s->st_ard->dc_count, 3);
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, text, 2, &ind), SQL_SUCCESS);
    // The records are cut through the internal functions and the count is set by hand, which
    // bypasses the unbinding done by SQL_DESC_COUNT. That leaves a binding for column 3 beside an
    // ARD of two records, the state the next write starts from.
    DescRecsTruncate(s->st_ard, 2);
    s->st_ard->dc_count = 2;
    // Record 3 of an ARD with two records: extended, and column 3 unbound.
    EXPECT_EQ(SQLSetDescField(ard, 3, SQL_DESC_PRECISION, IntValue(5), 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ard->dc_count, 3);
    EXPECT_EQ(DescRecGet(s->st_ard, 3)->precision, 5);
    // The data pointer binds with the record's type, length and pointers.
    ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_CHAR), 0), SQL_SUCCESS);
    // Type, length and indicator are written ahead of the data pointer, since it is the data
    // pointer that makes the binding from what the record holds at that time.
    ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_OCTET_LENGTH, IntValue(12), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_DATA_PTR, text, 0), SQL_SUCCESS);
    const BoundColumn *bc = StmtBoundColumnGet(3, s);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->cType, SQL_C_CHAR);
    EXPECT_EQ(bc->bufferLength, 12);
    EXPECT_EQ(bc->indicatorPtr, &ind);
    // Any other type or size field unbinds again ...
    ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_LENGTH, IntValue(7), 0), SQL_SUCCESS);
    // The binding is removed rather than updated, so an application that changes a length
    // afterwards has to write the data pointer again.
    EXPECT_EQ(StmtBoundColumnGet(3, s), nullptr);
    // ... and so does a NULL data pointer.
    ASSERT_NE(StmtBoundColumnGet(2, s), nullptr);
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(StmtBoundColumnGet(2, s), nullptr);
    // Starting from a non-null address shows that the null below is written by the read and not
    // left over.
    SQLPOINTER p = text;
    EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Apd), 1, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
    // As with a lowered count, the parameter's entry remains and only its value pointer is
    // cleared.
    EXPECT_EQ(StmtBoundParamGet(1, s)->value, nullptr);
}

// A parameter binding is put together from two records: the SQL type, column size and decimal
// digits come from the IPD, and the C type, buffer and length from the APD. Both records are
// therefore filled before the APD's data pointer is written, because that write triggers the
// binding.
TEST_F(DescField, TheApdDataPointerBindsWithTheIpdRecord)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC ipd = Of(DescKind::Ipd), apd = Of(DescKind::Apd);
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_CONCISE_TYPE, IntValue(SQL_DECIMAL), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_PRECISION, IntValue(12), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_SCALE, IntValue(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_CHAR), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_OCTET_LENGTH, IntValue(sizeof text), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, text, 0), SQL_SUCCESS);
    const BoundParam *bp = StmtBoundParamGet(2, s);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->sqlType, SQL_DECIMAL);
    // DECIMAL(12,3) as set on the IPD: the precision of 12 becomes the column size and the scale
    // of 3 the decimal digits.
    EXPECT_EQ(bp->columnSize, 12u);
    EXPECT_EQ(bp->decimalDigits, 3);
    EXPECT_EQ(bp->cType, SQL_C_CHAR);
    EXPECT_EQ(bp->value, text);
    EXPECT_EQ(bp->bufferLength, static_cast<int64_t>(sizeof text));
    // On the IPD the data pointer is accepted and changes nothing.
    EXPECT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_DATA_PTR, text, 0), SQL_SUCCESS);
}

TEST_F(DescField, IpdNamesAndTheirLengths)
{
    SQLHDESC ipd = Of(DescKind::Ipd);
    // The explicit length of 2 cuts "P1xyz" to "P1", so the text needs no terminator at that
    // point. Storing a name also marks the record as named.
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char *>("P1xyz"), 2), SQL_SUCCESS);
    EXPECT_EQ(Text(DescKind::Ipd, 1, SQL_DESC_NAME), "P1");
    EXPECT_EQ(Number(DescKind::Ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, IntValue(0), 0), SQL_SUCCESS);
    EXPECT_EQ(Number(DescKind::Ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, IntValue(SQL_UNNAMED), 0), SQL_SUCCESS);
    // The flag can be set to unnamed although a name is stored, and the last check of this test
    // shows that the name itself is kept.
    EXPECT_EQ(Number(DescKind::Ipd, 1, SQL_DESC_UNNAMED), SQL_UNNAMED);
    // Values other than SQL_NAMED and SQL_UNNAMED are refused, with the state for an invalid field
    // and not the one for an invalid value.
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, IntValue(5), 0), SQL_ERROR);
    EXPECT_EQ(DescState(ipd), "S1091");
    // A negative length other than SQL_NTS is refused; the name stays.
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char *>("Q"), -7), SQL_ERROR);
    EXPECT_EQ(DescState(ipd), "S1090");
    EXPECT_EQ(Text(DescKind::Ipd, 1, SQL_DESC_NAME), "P1");
}

// Record fields of an IRD are closed to writes with S1016, while its header fields are judged one
// by one: the rows-processed pointer can be set, and the count gives S1091.
TEST_F(DescField, ImplementationRowDescriptorWrites)
{
    SQLHDESC ird = Of(DescKind::Ird);
    SQLULEN fetched = 0;
    EXPECT_EQ(SQLSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_CHAR), 0), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "S1016");
    ASSERT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched, 0), SQL_SUCCESS);
    // The pointer is stored in the statement, and writing null clears it, which also keeps the
    // address of the local variable from outliving the test.
    EXPECT_EQ(StmtOf(stmt)->st_rowsFetched, &fetched);
    ASSERT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(stmt)->st_rowsFetched, nullptr);
    EXPECT_EQ(SQLSetDescField(ird, 0, SQL_DESC_COUNT, IntValue(1), 0), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "S1091");
}

TEST_F(DescField, AnUnusedUserDescriptorRefusesRecordZero)
{
    // A user descriptor without a statement counts as an APD, where record 0 does not exist. Once
    // it is attached as the row descriptor it takes the rules of an ARD, whose record 0 is the
    // bookmark column, and the same write succeeds.
    EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_OCTET_LENGTH, IntValue(8), 0), SQL_ERROR);
    EXPECT_EQ(DescState(user), "07009");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_OCTET_LENGTH, IntValue(8), 0), SQL_SUCCESS);
}

TEST_F(DescField, ArrayAndBindHeadersWriteThroughToTheStatement)
{
    Stmt *s = StmtOf(stmt);
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Ard), 0, SQL_DESC_ARRAY_SIZE, IntValue(10), 0), SQL_SUCCESS);
    // The array size of the ARD is the statement's rowset size and that of the APD its parameter
    // set size, so the same field reaches two different members depending on the descriptor.
    EXPECT_EQ(s->st_cursor.rowsetSize, 10u);
    EXPECT_EQ(Number(DescKind::Ard, 0, SQL_DESC_ARRAY_SIZE), 10);
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Apd), 0, SQL_DESC_ARRAY_SIZE, IntValue(3), 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_paramsetSize, 3u);
    ASSERT_EQ(SQLSetDescField(Of(DescKind::Ard), 0, SQL_DESC_BIND_TYPE, IntValue(32), 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_bindType, 32u);
    // With this flag off, the connection counts as unable to run arrays of parameters, so a size
    // above 1 is refused.
    s->st_conn->cn_hasParamOp = 0;
    EXPECT_EQ(SQLSetDescField(Of(DescKind::Apd), 0, SQL_DESC_ARRAY_SIZE, IntValue(5), 0), SQL_ERROR);
    // The diagnostic for this refusal is read from the statement, not from the descriptor that was
    // written to.
    EXPECT_EQ(StmtState(stmt), "IM001");
}

}  // namespace
}  // namespace vnxtest
