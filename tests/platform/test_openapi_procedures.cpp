// Database procedures: PostgreSQL functions called with named parameters; OUT
// and INOUT parameters form the output row, the result (or an OUT parameter
// named iiret) is the procedure's return value.
#include "openapi_support.h"

#include <cstdlib>
#include <memory>

using namespace iitest;

namespace {

// Creates three PostgreSQL functions and calls them as procedures, checking the output row, the
// return value and the errors. The fixture makes and commits the functions, and each test opens
// its own session and goes through call(), which runs the request from query to close. The
// parameter list starts with service parameters, the procedure's name and optionally its schema,
// followed by the named ones. The column type of a named parameter decides whether its value also
// comes back: by reference it does, as input it does not.
Param named(Param p, const std::string &name, int16_t columnType = IIAPI_COL_PROCBYREFPARM)
{
    p.name = name;
    p.columnType = columnType;
    return p;
}

class OpenApiProcedures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first test looks for the procedure in the schema named after the user, so the
        // unqualified create statements below must put it there.
        schema_ = std::getenv("PGUSER");
        proc_ = uniqueName("oa_proc");
        // Registered before the functions are made, so it is in place even when an assertion ends
        // SetUp early. The signature lists the types of a, b and c only, because PostgreSQL leaves
        // OUT parameters out of a function's identity.
        cleanup_ = std::make_unique<Cleanup>(
            lib_, std::vector<std::string>{"drop function if exists " + proc_ + "(integer, integer, integer)",
                                           "drop function if exists " + proc_ + "_void(integer)",
                                           "drop function if exists " + proc_ + "_rows(integer)"});
        Session s(lib_);
        // b is doubled before the sum: with a = 1, b = 5 and c left at 10, b becomes 10 and total
        // 1 + 10 + 10 = 21.
        ASSERT_TRUE(s.exec("create function " + proc_ +
                           "(a integer, inout b integer, c integer default 10, out total integer, "
                           "out iiret integer) language plpgsql as $$ begin b := b * 2; "
                           "total := a + b + c; iiret := 7; end $$")
                        .ok());
        ASSERT_TRUE(s.exec("create function " + proc_ +
                           "_void(a integer) returns void language sql as 'select'").ok());
        ASSERT_TRUE(s.exec("create function " + proc_ +
                           "_rows(n integer) returns table (k integer, sq integer) language sql as "
                           "'select g, g * g from generate_series(1, n) g'").ok());
        // The tests call from sessions of their own, which see the functions only once they are
        // committed.
        ASSERT_TRUE(s.commit().ok());
    }

    // Each step runs only if the one before succeeded, and the returned outcome is that of the
    // last step run. After a failure info therefore keeps the caller's zeros. The query
    // information is asked for after the rows have been fetched, and its outcome replaces theirs
    // while the rows stay.
    Rows call(Session &s, const std::vector<Param> &params, IIAPI_GETQINFOPARM *info)
    {
        II_PTR stmt = nullptr;
        Rows r;
        r.outcome = s.query(IIAPI_QT_EXEC_PROCEDURE, "", true, &stmt);
        if (!r.outcome.ok())
            return r;
        r.outcome = s.sendParams(stmt, params);
        if (r.outcome.ok())
            r = s.fetchAll(stmt, 1);
        if (r.outcome.ok())
            r.outcome = s.queryInfo(stmt, info);
        s.close(stmt);
        return r;
    }

    Library lib_;
    std::string schema_, proc_;
    // Declared after lib_, which it is built on, so it is destroyed first, while the library still
    // exists.
    std::unique_ptr<Cleanup> cleanup_;
};

TEST_F(OpenApiProcedures, OutputParametersAndReturnValue)
{
    Session s(lib_);
    IIAPI_GETQINFOPARM info{};
    // a is only an input of the function, yet passed by reference it returns in the row with its
    // value unchanged. The NULL for total holds the place of a pure output, and iiret appears as
    // the return value, not as a column.
    Rows r = call(s, {serviceParam(proc_), serviceParam(schema_), named(intParam(1), "a"),
                      named(intParam(5), "b"), named(nullParam(IIAPI_INT_TYPE, 4), "total")},
                  &info);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"a", "b", "total"}));
    EXPECT_EQ(r.rows[0], (Row{"1", "10", "21"}));  // b doubled; c took its default
    EXPECT_TRUE(info.gq_mask & IIAPI_GQ_PROCEDURE_RET);
    EXPECT_EQ(info.gq_procedureReturn, 7);
}

TEST_F(OpenApiProcedures, InputOnlyParametersLeaveTheOutputsAlone)
{
    Session s(lib_);
    IIAPI_GETQINFOPARM info{};
    Rows r = call(s, {serviceParam(proc_), named(intParam(1), "a", IIAPI_COL_PROCINPARM),
                      named(intParam(2), "b", IIAPI_COL_PROCINPARM),
                      named(intParam(3), "c", IIAPI_COL_PROCINPARM)},
                  &info);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"b", "total"}));
    // b is 2 * 2 = 4 and total is 1 + 4 + 3 = 8. The function's own outputs form the row though no
    // parameter was passed by reference.
    EXPECT_EQ(r.rows[0], (Row{"4", "8"}));
    EXPECT_EQ(info.gq_procedureReturn, 7);
}

TEST_F(OpenApiProcedures, ProcedureWithoutOutputHasNoRow)
{
    Session s(lib_);
    IIAPI_GETQINFOPARM info{};
    Rows r = call(s, {serviceParam(proc_ + "_void"), named(intParam(1), "a", IIAPI_COL_PROCINPARM)}, &info);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    EXPECT_TRUE(r.descriptors.empty());
    EXPECT_FALSE(info.gq_mask & IIAPI_GQ_PROCEDURE_RET);
}

TEST_F(OpenApiProcedures, RowProducingProcedure)
{
    Session s(lib_);
    IIAPI_GETQINFOPARM info{};
    Rows r = call(s, {serviceParam(proc_ + "_rows"), named(intParam(3), "n")}, &info);
    ASSERT_TRUE(r.outcome.ok()) << r.outcome;
    ASSERT_EQ(r.rows.size(), 3u);
    // The row holds k and sq alone: n, though passed by reference, is not added to the rows of a
    // table function.
    EXPECT_EQ(r.rows[2], (Row{"3", "9"}));
}

TEST_F(OpenApiProcedures, UnknownProcedureAndParameterAreErrors)
{
    Session s(lib_);
    IIAPI_GETQINFOPARM info{};
    Rows r = call(s, {serviceParam("no_such_procedure_vnx"), named(intParam(1), "a")}, &info);
    EXPECT_EQ(r.outcome.status, IIAPI_ST_ERROR);
    EXPECT_NE(r.outcome.message.find("does not exist"), std::string::npos) << r.outcome;
    // Runs in the session where the call before has just failed, so that error must not stop this
    // call from getting as far as its parameter names.
    r = call(s, {serviceParam(proc_), named(intParam(1), "zz")}, &info);
    EXPECT_EQ(r.outcome.status, IIAPI_ST_ERROR);
    EXPECT_NE(r.outcome.message.find("no parameter zz"), std::string::npos) << r.outcome;
}

}  // namespace
