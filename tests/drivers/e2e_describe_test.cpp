// SQLDescribeParam through the Driver Manager on both drivers: each marker
// of a prepared INSERT, UPDATE, DELETE or SELECT is described as the column
// or expression it stands against (type, size, decimal digits, nullability),
// as a result column of that expression would be.

#include "e2e_fixture.h"

#include <sqlext.h>

#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

struct Description {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = -1;

    bool operator==(const Description &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Description &d)
{
    return os << "{type " << d.type << ", size " << d.size << ", digits " << d.digits << ", nullable "
              << d.nullable << "}";
}

class E2eDescribeParam : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        table_ = NewTable("id INTEGER NOT NULL, name VARCHAR(40), amount DECIMAL(10,2), created TIMESTAMP, "
                          "ratio FLOAT, code CHAR(3) NOT NULL");
        other_ = NewTable("k SMALLINT NOT NULL, label VARCHAR(12), amount DECIMAL(7,3)");
    }

    // The description of a result column of a query, as SQLDescribeCol gives it.
    Description Column(const std::string &expression, const std::string &from)
    {
        Description d;
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT " + expression + " FROM " + from))) << StmtDiag();
        SQLSMALLINT nameLength = 0;
        const SQLRETURN rc = W() ? SQLDescribeColW(stmt_, 1, nullptr, 0, &nameLength, &d.type, &d.size,
                                                   &d.digits, &d.nullable)
                                 : SQLDescribeCol(stmt_, 1, nullptr, 0, &nameLength, &d.type, &d.size,
                                                  &d.digits, &d.nullable);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return d;
    }

    // The descriptions of every marker of a prepared statement.
    std::vector<Description> Params(const std::string &sql)
    {
        Reset(stmt_);
        EXPECT_EQ(Prepare(stmt_, sql), SQL_SUCCESS) << sql << "\n" << StmtDiag();
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumParams(stmt_, &count), SQL_SUCCESS) << StmtDiag();
        std::vector<Description> out(static_cast<size_t>(count));
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            Description &d = out[i - 1];
            EXPECT_EQ(SQLDescribeParam(stmt_, i, &d.type, &d.size, &d.digits, &d.nullable), SQL_SUCCESS)
                << sql << " marker " << i << "\n"
                << StmtDiag();
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return out;
    }

    std::string table_;
    std::string other_;
};

TEST_P(E2eDescribeParam, MarkersTakeTheTypeOfTheirColumns)
{
    const Description id{SQL_INTEGER, 10, 0, SQL_NO_NULLS};
    const Description amount{SQL_DECIMAL, 10, 2, SQL_NULLABLE};
    EXPECT_EQ(Column("id", table_), id);
    EXPECT_EQ(Column("amount", table_), amount);
    const Description name = Column("name", table_);
    const Description created = Column("created", table_);
    EXPECT_EQ(created.type, SQL_TYPE_TIMESTAMP);
    const Description ratio = Column("ratio", table_);
    const Description code = Column("code", table_);
    const Description k = Column("k", other_);
    const Description label = Column("label", other_);
    const Description otherAmount = Column("amount", other_);

    const std::string t = table_;
    const std::string u = other_;
    struct Case {
        std::string sql;
        std::vector<Description> want;
    };
    const std::vector<Case> cases{
        {"INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?)", {id, name, amount, created, ratio, code}},
        {"INSERT INTO " + t + " VALUES (?, 'x', 1.5, ?, 0, ?)", {id, created, code}},
        {"INSERT INTO " + t + " (code, amount, id) VALUES (?, ?, ?)", {code, amount, id}},
        {"UPDATE " + t + " SET amount = ?, created = ? WHERE id = ? AND name LIKE ?", {amount, created, id, name}},
        {"DELETE FROM " + t + " WHERE amount = ? OR code IN (?, 'b')", {amount, code}},
        {"SELECT id FROM " + t + " WHERE amount BETWEEN ? AND ? AND ? < ratio", {amount, amount, ratio}},
        {"SELECT id FROM " + t + " x, " + u + " y WHERE x.id = y.k AND y.label = ? AND x.amount > ?",
         {label, amount}},
        {"SELECT id FROM " + t + " WHERE id = ? UNION SELECT k FROM " + u + " WHERE amount = ?", {id, otherAmount}},
        {"INSERT INTO " + u + " (k, amount, label) SELECT id + ?, ?, name FROM " + t + " WHERE code = ?",
         {k, otherAmount, code}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Params(c.sql), c.want) << c.sql;
}

// Where a table of the FROM list has a column of the target's name, the
// assigned column is the target's.
TEST_P(E2eDescribeParam, AnAssignedColumnIsTheTargetTables)
{
    const Description amount = Column("amount", table_);
    const Description k = Column("k", other_);
    EXPECT_EQ(Params("UPDATE " + table_ + " SET amount = ? FROM " + other_ + " WHERE id = k AND k = ?"),
              (std::vector<Description>{amount, k}));
}

// Markers that nothing in the statement types keep the prepare's
// description: the same for every such marker.
TEST_P(E2eDescribeParam, UndescribableMarkersKeepThePreparedDescription)
{
    const std::vector<Description> both = Params("SELECT id FROM " + table_ + " WHERE ? = ?");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], both[1]);
    const std::vector<Description> inSubquery =
        Params("SELECT id FROM " + table_ + " WHERE id IN (SELECT k FROM " + other_ + " WHERE label = ?)");
    ASSERT_EQ(inSubquery.size(), 1u);
    EXPECT_EQ(inSubquery[0], both[0]);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eDescribeParam, ::testing::Bool(), e2e::DriverName);

}  // namespace
