// Autocommit and manual commit through both drivers, each change watched
// from a second connection: an uncommitted insert stays invisible to the
// other connection until SQLEndTran commits it, a rollback discards it,
// switching autocommit back on commits the open transaction, and an
// autocommit SELECT holds its transaction only while its cursor is open.
#include "drivers/e2e_fixture.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

class E2eTxn : public e2e::E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        const SQLRETURN rc = other_.Open();
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, other_.dbc);
        table_ = NewTable("id integer not null, note varchar(20)");
        ASSERT_FALSE(table_.empty());
    }
    void TearDown() override
    {
        other_.Close();
        E2eTest::TearDown();
    }

    void Insert(int id)
    {
        const SQLRETURN rc = Exec(stmt_, "INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ", 'n')");
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    // An insert through a statement of its own on another connection.
    SQLRETURN InsertThrough(SQLHDBC dbc, int id)
    {
        SQLHSTMT s = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS)
            return SQL_INVALID_HANDLE;
        const SQLRETURN rc = Exec(s, "INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ", 'n')");
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return rc;
    }
    // A connection with one 32-bit attribute set before it connects, which
    // reads back the same after the connect.
    std::unique_ptr<e2e::Connection> ConnectedWith(SQLINTEGER attribute, SQLUINTEGER value)
    {
        auto c = std::make_unique<e2e::Connection>(GetParam());
        EXPECT_EQ(c->Allocate(), SQL_SUCCESS);
        EXPECT_EQ(SQLSetConnectAttr(c->dbc, attribute, reinterpret_cast<SQLPOINTER>(uintptr_t{value}), 0),
                  SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(c->Connect())) << Diag(SQL_HANDLE_DBC, c->dbc);
        SQLUINTEGER read = 99;
        EXPECT_EQ(SQLGetConnectAttr(c->dbc, attribute, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(read, value) << "attribute " << attribute << " after the connect";
        return c;
    }
    long Mine() { return Count(conn_.dbc, table_); }
    long Theirs() { return Count(other_.dbc, table_); }

    e2e::Connection other_{GetParam()};
    std::string table_;
};

TEST_P(E2eTxn, AutocommitMakesEachStatementVisibleAtOnce)
{
    SQLULEN autocommit = 99;
    ASSERT_EQ(SQLGetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(autocommit, SQLULEN{SQL_AUTOCOMMIT_ON}) << "autocommit is the default";
    Insert(1);
    EXPECT_EQ(Theirs(), 1);
    Insert(2);
    EXPECT_EQ(Theirs(), 2);
    // A rollback has nothing left to undo.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Mine(), 2);
    EXPECT_EQ(Theirs(), 2);
}

TEST_P(E2eTxn, ManualCommitShowsTheRowsOnlyAfterSqlEndTran)
{
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    Insert(1);
    Insert(2);
    EXPECT_EQ(Mine(), 2) << "the transaction sees its own rows";
    EXPECT_EQ(Theirs(), 0) << "uncommitted rows are invisible to the other connection";
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(Theirs(), 2);

    // The next transaction starts by itself; the environment handle commits it.
    Insert(3);
    EXPECT_EQ(Theirs(), 2);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, conn_.env, SQL_COMMIT), SQL_SUCCESS) << Diag(SQL_HANDLE_ENV, conn_.env);
    EXPECT_EQ(Theirs(), 3);
}

TEST_P(E2eTxn, RollbackDiscardsAndAutocommitOnCommitsTheOpenTransaction)
{
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    Insert(1);
    EXPECT_EQ(Mine(), 1);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(Mine(), 0) << "the rollback discards the insert";
    EXPECT_EQ(Theirs(), 0);

    // A changed row is also put back by a rollback.
    Insert(2);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
    Must("UPDATE " + table_ + " SET id = 20 WHERE id = 2");
    EXPECT_EQ(Count(conn_.dbc, table_, "id = 20"), 1);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "id = 2"), 1);

    // Turning autocommit on commits what is open.
    Insert(3);
    EXPECT_EQ(Theirs(), 1);
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(Theirs(), 2);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Theirs(), 2);
}

// In manual commit, statements that end, chain or prepare the transaction
// run as SQL text and answer what the server did: the row of the first
// insert is committed, rolled back or prepared, and the second insert, in
// whatever transaction follows, is undone by SQLEndTran.  An application
// that retried a statement answered as failed would insert twice.
TEST_P(E2eTxn, TransactionStatementsAsTextAnswerWhatTheServerDid)
{
    const std::string gid = table_ + "_gid";
    struct Case {
        std::string text;
        long visible;  // to the other connection, after the statement
        const char *then;  // run by the other connection after that check
        long last;     // after the second insert and SQLEndTran(SQL_ROLLBACK)
    } const cases[] = {
        {"END", 1, nullptr, 1},
        {"end work", 1, nullptr, 1},
        {"COMMIT", 1, nullptr, 1},
        {"COMMIT AND CHAIN", 1, nullptr, 1},
        {"commit work and no chain", 1, nullptr, 1},
        {"ABORT", 0, nullptr, 0},
        {"ROLLBACK", 0, nullptr, 0},
        {"ROLLBACK AND CHAIN", 0, nullptr, 0},
        {"PREPARE TRANSACTION '" + gid + "'", 0, "COMMIT PREPARED", 1},
        {"PREPARE TRANSACTION '" + gid + "'", 0, "ROLLBACK PREPARED", 0},
        {"BEGIN", 0, nullptr, 0},
        {"SAVEPOINT s1", 0, nullptr, 0},
    };
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + (c.then ? std::string(", then ") + c.then : std::string()));
        ASSERT_NE(Exec(stmt_, "DELETE FROM " + table_), SQL_ERROR) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
        Insert(1);
        const SQLRETURN rc = Exec(stmt_, c.text);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        EXPECT_EQ(Theirs(), c.visible);
        if (c.then) {
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_.dbc, &s), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, std::string(c.then) + " '" + gid + "'"))) << Diag(SQL_HANDLE_STMT, s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        }
        Insert(2);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
        EXPECT_EQ(Theirs(), c.last);
        EXPECT_EQ(Mine(), c.last);
    }
}

// Savepoints of the application's, and the end of a prepared transaction
// that is not there: each fails or succeeds alone, and the work of the
// transaction around them stays until SQLEndTran decides it.
TEST_P(E2eTxn, SavepointsAndAFailedTransactionStatementKeepTheTransaction)
{
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    Insert(1);
    Must("SAVEPOINT a");
    Insert(2);
    Must("ROLLBACK TO SAVEPOINT a");
    Insert(3);
    Must("RELEASE SAVEPOINT a");
    EXPECT_EQ(Exec(stmt_, "ROLLBACK TO SAVEPOINT a"), SQL_ERROR) << "released";
    EXPECT_EQ(Exec(stmt_, "COMMIT PREPARED '" + table_ + "_none'"), SQL_ERROR);
    EXPECT_EQ(Exec(stmt_, "RELEASE SAVEPOINT nowhere"), SQL_ERROR);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Mine(), 2);
    EXPECT_EQ(Theirs(), 0);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(Theirs(), 2);
    EXPECT_EQ(Count(other_.dbc, table_, "id = 2"), 0);
}

// A rollback to a savepoint run as SQL on another statement closes the
// forward-only cursors opened since the savepoint was set, as the server
// closes them, whatever rows they had read ahead: their next fetch fails as
// after a COMMIT run as SQL (the statement is closed; HY010), naming no
// cursor of the driver's own, and the statement runs again.  A scrollable
// cursor goes on in the transaction that goes on, the cursor library
// reading its rows by their keys.  A cursor opened before the savepoint
// reads on to its last row, and so does one opened before a savepoint that
// a later one was rolled back to.
TEST_P(E2eTxn, ARollbackToASavepointClosesTheForwardOnlyCursorsOpenedSinceIt)
{
    constexpr int kRows = 700;
    const std::string keyed = NewTable("id integer primary key, note varchar(20)");
    ASSERT_FALSE(keyed.empty());
    for (const std::string &t : {table_, keyed})
        Must("INSERT INTO " + t + " SELECT g, 'n' FROM generate_series(1, " + std::to_string(kRows) + ") g");
    struct Kind {
        const char *what;
        SQLULEN type;
        SQLULEN concurrency;
    };
    const Kind kinds[] = {
        {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY},
        {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY},
        {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY},
        {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY},
        {"static, lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK},
        {"keyset-driven, lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK},
        {"dynamic, values", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES},
    };
    enum When { BeforeTheOpen, AfterTheOpen, BeforeTheOpenThenAnother, ByApiStyleName };
    struct Order {
        const char *what;
        When when;
    };
    const Order orders[] = {
        {"savepoint set before the open", BeforeTheOpen},
        {"savepoint set after the open", AfterTheOpen},
        {"rolled back to a later savepoint", BeforeTheOpenThenAnother},
        {"savepoint named in another letter case", ByApiStyleName},
    };
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
    for (const Kind &k : kinds) {
        const bool updatable = k.concurrency != SQL_CONCUR_READ_ONLY;
        const std::string select = "SELECT id FROM " + (updatable ? keyed : table_) + " ORDER BY id";
        for (const Order &o : orders) {
            SCOPED_TRACE(std::string(k.what) + ", " + o.what);
            const auto run = [&](const std::string &text) {
                EXPECT_TRUE(SQL_SUCCEEDED(Exec(other, text))) << text << ": " << StmtDiag(other);
                SQLFreeStmt(other, SQL_CLOSE);
            };
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0),
                      SQL_SUCCESS)
                << StmtDiag();
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(k.concurrency), 0),
                      SQL_SUCCESS)
                << StmtDiag();
            if (o.when != AfterTheOpen)
                run("SAVEPOINT s1");
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, select))) << StmtDiag();
            SQLINTEGER id = 0;
            SQLLEN ind = 0;
            ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(id, 1);
            if (o.when == AfterTheOpen || o.when == BeforeTheOpenThenAnother)
                run("SAVEPOINT s2");
            if (o.when == ByApiStyleName)
                run("ROLLBACK WORK TO S1");
            else
                run(o.when == BeforeTheOpen ? "ROLLBACK TO SAVEPOINT s1" : "ROLLBACK TO SAVEPOINT s2");
            const bool closed =
                k.type == SQL_CURSOR_FORWARD_ONLY && (o.when == BeforeTheOpen || o.when == ByApiStyleName);
            if (closed) {
                EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY010") << StmtDiag();
                EXPECT_EQ(StmtDiag().find("ii_c"), std::string::npos) << StmtDiag();
                EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS) << StmtDiag();
                // The statement runs again in the transaction that goes on.
                ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, select))) << StmtDiag();
            }
            int last = closed ? 0 : 1;
            int rows = 0;
            SQLRETURN rc;
            while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
                EXPECT_EQ(id, last + 1);
                last = id;
                ++rows;
            }
            EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag();
            EXPECT_EQ(last, kRows);
            SQLFreeStmt(stmt_, SQL_UNBIND);
            SQLCloseCursor(stmt_);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS)
                << Diag(SQL_HANDLE_DBC, conn_.dbc);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, other);
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

// Switching autocommit on commits the open transaction; a commit that fails
// there (a deferred constraint, a session that is gone) is the application's
// lost work: the switch reports it with the commit's SQLSTATE and autocommit
// stays off.
TEST_P(E2eTxn, AutocommitOnReportsTheCommitThatFailedAndStaysOff)
{
    const auto autocommit = [&](SQLHDBC dbc) {
        SQLUINTEGER value = 99;
        EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    const std::string parent = NewTable("id integer primary key");
    const std::string child = NewTable("pid integer constraint checked_at_commit references " + parent +
                                        " (id) deferrable initially deferred");
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    Must("INSERT INTO " + child + " VALUES (42)");
    EXPECT_EQ(conn_.SetAutocommit(true), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, conn_.dbc), "23000") << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(autocommit(conn_.dbc), SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
    EXPECT_EQ(Count(other_.dbc, child), 0);
    // Still in manual mode: the next insert waits for a commit.
    Insert(1);
    EXPECT_EQ(Theirs(), 0);
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    EXPECT_EQ(Theirs(), 1);
    Must("ALTER TABLE " + child + " DROP CONSTRAINT checked_at_commit");  // so that the tables drop in any order

    auto lost = ConnectedWith(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, lost->dbc, &s), SQL_SUCCESS);
    std::string pid;
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT pg_backend_pid()")) && SQL_SUCCEEDED(SQLFetch(s))) << StmtDiag(s);
    pid = GetText(s, 1).text;
    SQLFreeStmt(s, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "INSERT INTO " + table_ + " VALUES (2, 'n')"))) << StmtDiag(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    ASSERT_TRUE(SQLAllocHandle(SQL_HANDLE_STMT, other_.dbc, &s) == SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT pg_terminate_backend(" + pid + ", 10000)"))) << StmtDiag(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    EXPECT_EQ(lost->SetAutocommit(true), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, lost->dbc), "08S01") << Diag(SQL_HANDLE_DBC, lost->dbc);
    EXPECT_EQ(autocommit(lost->dbc), SQLUINTEGER{SQL_AUTOCOMMIT_OFF});
    EXPECT_EQ(Theirs(), 1);
}

// Autocommit and the access mode set before connecting hold for the session
// that the connect opens.
TEST_P(E2eTxn, AutocommitOffSetBeforeConnectingHoldsAfterTheConnect)
{
    auto late = ConnectedWith(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    EXPECT_TRUE(SQL_SUCCEEDED(InsertThrough(late->dbc, 1)));
    EXPECT_EQ(Count(late->dbc, table_), 1);
    EXPECT_EQ(Theirs(), 0) << "the insert waits for a commit";
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, late->dbc, SQL_ROLLBACK), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, late->dbc);
    EXPECT_EQ(Count(late->dbc, table_), 0) << "the rollback discards the insert";
}

TEST_P(E2eTxn, ReadOnlyAccessSetBeforeConnectingHoldsAfterTheConnect)
{
    auto late = ConnectedWith(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY);
    EXPECT_EQ(InsertThrough(late->dbc, 1), SQL_ERROR);
    EXPECT_EQ(Count(late->dbc, table_), 0) << "reading still works";
    EXPECT_EQ(Theirs(), 0);
}

// The access mode changes both ways at any time, set before the connect or
// after it: the agent's own refusal and the server's transactions (which a
// write that the agent lets through would meet) follow it.
TEST_P(E2eTxn, AccessModeChangesTakeEffectBothWays)
{
    auto c = ConnectedWith(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY);
    const auto setMode = [&](SQLUINTEGER mode) {
        EXPECT_EQ(SQLSetConnectAttr(c->dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(uintptr_t{mode}), 0),
                  SQL_SUCCESS)
            << Diag(SQL_HANDLE_DBC, c->dbc);
        SQLUINTEGER read = 99;
        EXPECT_EQ(SQLGetConnectAttr(c->dbc, SQL_ATTR_ACCESS_MODE, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(read, mode);
    };
    const auto serverReadOnly = [&] {
        SQLHSTMT s = nullptr;
        std::string value;
        if (SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &s) != SQL_SUCCESS)
            return value;
        if (SQL_SUCCEEDED(Exec(s, "SELECT current_setting('transaction_read_only')")) && SQL_SUCCEEDED(SQLFetch(s)))
            value = GetText(s, 1).text;
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return value;
    };
    EXPECT_EQ(InsertThrough(c->dbc, 1), SQL_ERROR);
    EXPECT_EQ(serverReadOnly(), "on");
    setMode(SQL_MODE_READ_WRITE);
    EXPECT_EQ(serverReadOnly(), "off");
    EXPECT_TRUE(SQL_SUCCEEDED(InsertThrough(c->dbc, 2))) << Diag(SQL_HANDLE_DBC, c->dbc);
    setMode(SQL_MODE_READ_ONLY);
    EXPECT_EQ(InsertThrough(c->dbc, 3), SQL_ERROR);
    EXPECT_EQ(serverReadOnly(), "on");
    EXPECT_EQ(Count(c->dbc, table_), 1) << "reading still works";
    setMode(SQL_MODE_READ_WRITE);
    EXPECT_TRUE(SQL_SUCCEEDED(InsertThrough(c->dbc, 4))) << Diag(SQL_HANDLE_DBC, c->dbc);
    EXPECT_EQ(Theirs(), 2);
}

// In autocommit mode a SELECT's transaction lasts as long as its cursor:
// once every row has been read, or the cursor is closed or freed, the
// session is idle (not idle in a transaction) and holds no lock that another
// session's ALTER TABLE would wait for.
TEST_P(E2eTxn, AnAutocommitSelectHoldsNothingOnceItsCursorIsDone)
{
    Insert(1);
    Insert(2);
    const auto text = [&](SQLHSTMT s, const std::string &sql) {
        std::string out;
        if (SQL_SUCCEEDED(Exec(s, sql)) && SQL_SUCCEEDED(SQLFetch(s)))
            out = GetText(s, 1).text;
        else
            ADD_FAILURE() << sql << "\n" << StmtDiag(s);
        SQLFreeStmt(s, SQL_CLOSE);
        return out;
    };
    const std::string pid = text(stmt_, "SELECT pg_backend_pid()");
    SQLHSTMT watcher = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_.dbc, &watcher), SQL_SUCCESS);
    // The server publishes a session's state as it gets there (a block of
    // rows read ahead can still be on its way), so wait a little for it.
    const auto state = [&](const std::string &expected) {
        std::string seen;
        for (int i = 0; i < 250; ++i) {
            seen = text(watcher, "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
            if (seen == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    };
    EXPECT_EQ(state("idle"), "idle");

    enum class Ending { LastRow, CloseCursor, FreeHandle };
    for (const Ending ending : {Ending::LastRow, Ending::CloseCursor, Ending::FreeHandle}) {
        SCOPED_TRACE(static_cast<int>(ending));
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        // More rows than one block, so that the cursor stays open after a fetch.
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT id, g FROM " + table_ + ", generate_series(1, 1000) g"))) << StmtDiag(s);
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(state("idle in transaction"), "idle in transaction") << "an open cursor keeps its transaction";
        switch (ending) {
        case Ending::LastRow: {
            SQLRETURN rc;
            int rows = 1;
            while ((rc = SQLFetch(s)) == SQL_SUCCESS)
                ++rows;
            EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag(s);
            EXPECT_EQ(rows, 2000);
            EXPECT_EQ(SQLFetch(s), SQL_NO_DATA) << StmtDiag(s);
            break;
        }
        case Ending::CloseCursor:
            EXPECT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
            break;
        case Ending::FreeHandle:
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
            s = nullptr;
            break;
        }
        EXPECT_EQ(state("idle"), "idle");
        if (s)
            SQLFreeHandle(SQL_HANDLE_STMT, s);
    }

    // Nothing is left for another session's DDL to wait for; a wait would
    // fail at the query timeout rather than hang.
    ASSERT_EQ(SQLSetStmtAttr(watcher, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(Exec(watcher, "ALTER TABLE " + table_ + " ADD COLUMN extra integer")))
        << StmtDiag(watcher);
    SQLFreeHandle(SQL_HANDLE_STMT, watcher);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eTxn, ::testing::Bool(), e2e::DriverName);

}  // namespace
