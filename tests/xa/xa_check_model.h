// The XA checker's language and model.
//
// A case is a sequence of steps, each a call a transaction manager or its
// application makes on one of two threads (t0, t1) and one of two resource
// managers (r0 on the test database, r1 on the second one), about one of
// three XIDs (x0 and x1 share their gtrid, x2 has its own).  Its text form,
// one step after another separated by ';', is what the checker prints for a
// difference and what the regression table beside it holds:
//
//   t0 r0 open | close                       xa_open, xa_close
//   ... +bitN                                after a switch call (open to recover): its flags
//                                            with bit N (32 to 63) of the long word set too,
//                                            a flag no call takes (XAER_INVAL, nothing changes)
//   t0 r0 start x0 [join | resume]           xa_start (TMNOFLAGS, TMJOIN, TMRESUME)
//   t0 r0 end x0 success | fail | suspend    xa_end
//   t0 r0 prepare x0 | forget x0             xa_prepare, xa_forget
//   t0 r0 commit x0 1p | 2p                  xa_commit (TMONEPHASE or not)
//   t0 r0 rollback x0                        xa_rollback
//   t0 r0 recover N                          a whole xa_recover scan, N XIDs a call
//   t0 r0 insert                             a row, on the resource manager's connection
//   t0 r0 ddl                                a schema change (a sequence of the row's number)
//   t0 r0 stray KEY                          a transaction statement or a failing
//                                            savepoint (kStrays)
//   t0 r0 autocommit on | off                SQL_ATTR_AUTOCOMMIT, then read back
//   t0 r0 endtran commit | rollback          SQLEndTran
//   t0 r0 cursor [small | static | keyset]   a SELECT and its first row: 500 rows forward-only,
//                                            3 (read ahead whole), static, keyset-driven
//                                            (static, as the result has no keys)
//   t0 r0 fetch                              one more row
//   t0 r0 exit                               the thread ends without closing its resource
//                                            managers (the rm is not read); a new thread
//                                            takes its place
//   t0 r0 lock                               the resource manager's lock row updated
//                                            without waiting (SET LOCKMODE ... NOWAIT): it
//                                            times out (HYT00, the statement alone undone)
//                                            while another branch holds the row
//   t0 r0 admin x0 commit | rollback         an administrator's COMMIT or ROLLBACK
//                                            PREPARED of the branch, from outside (the
//                                            thread is not read)
//   t0 r0 kill x0                            the server session of the branch ends, as an
//                                            administrator's pg_terminate_backend (or a
//                                            crash) ends it, between two calls (the thread
//                                            is not read): it answers how many sessions
//                                            ended (a prepared branch holds none)
//   t0 r0 refused x0 commit | rollback       xa_commit (two-phase) or xa_rollback while the
//                                            server refuses new sessions of the user (its
//                                            role's connection limit 0, lifted after the
//                                            call): a branch that needs a new session for
//                                            it (a prepared one, or one the process does
//                                            not hold) answers XAER_RMFAIL and is left as
//                                            it was, for the transaction manager's retry;
//                                            any other answers as the call would
//   t* r0 deadlock                           each thread's branch updates a row of its own,
//                                            then both update the other's at once: the
//                                            server ends one of the branches (either); the
//                                            rows are the step's own (DeadlockRows)
//   t* r0 prepare x0 | commit x0 1p | ...    the same prepare, commit, rollback or forget
//                                            on both threads at once: one of them does it
//                                            and the other gets what a second call gets,
//                                            or XAER_PROTO while the first is working on
//                                            the branch (or, for a branch that the process
//                                            does not hold, XA_RETRY or XAER_RMFAIL: try
//                                            again)
//
// Beside the switch, an application's connections through the Driver
// Manager, which pools them, enlisted in transactions of the DTC stand-in
// (one at a time, over both databases).  Each thread holds at most one such
// connection of each database:
//
//   t0 r0 take [3.0]                         a connection from the pool (SQLConnect to the
//                                            database's pooled data source, an application of
//                                            ODBC 3.8, or 3.0), and its autocommit read back
//                                            (the draw takes ODBC 3.8 alone, see Generate)
//   t0 r0 enlist                             SQL_ATTR_ENLIST_IN_DTC: the open DTC transaction
//                                            (a new one when none is open)
//   t0 r0 use                                a row, on that connection
//   t0 r0 give                               SQLDisconnect: back to the pool as it is, enlisted
//                                            or not (no one unenlists it)
//   t0 r0 dtc commit | abort                 the open DTC transaction's ITransaction::Commit
//                                            (two phases over every enlisted branch) or Abort
//   t0 r0 dtc commit-refused | abort-refused the same while the server refuses new sessions
//                                            of the login role (lifted after the call): the
//                                            enlisted connections' local sessions, opened
//                                            again as the transaction ends, are had when
//                                            next used; the answer and the rows are the same
//
// Every session of the resource managers and of the pooled connections
// reaches the server through a relay that can break the link in the middle
// of a call.  A step of a switch call (start to recover), an insert or a
// DTC commit or abort may carry a cut of its own:
//
//   ... cut@K | cutafter@K                   the link of the call's K-th round trip with the
//                                            server (any session's: the branch's, one of
//                                            its own) breaks before the request reaches the
//                                            server, or after the server got it (its answer
//                                            lost); a call of fewer round trips meets none
//
// A call that met its cut answers what XA lets it answer for a lost link,
// and the model follows the answer: a statement 08S01 (the branch's work
// is lost with its session); a prepare XA_OK (the database holds the
// branch prepared) or XA_RBCOMMFAIL (it does not); a one-phase commit
// XA_OK, XA_RBCOMMFAIL or XA_HEURHAZ; a second phase its answer, XA_RETRY
// or XAER_RMFAIL (still prepared, for the transaction manager's retry) or
// XA_HEURHAZ; a call that only asks the database may answer XAER_RMFAIL
// and change nothing; a DTC commit S_OK or XACT_E_ABORTED.  What became of
// the work of a branch answered XA_HEURHAZ is read from the database after
// the case (all of its rows or none), and the database must hold exactly
// what the answers said: nothing prepared or locked that the transaction
// manager was told is gone, nothing committed that it was told rolled back.
//
// A pooled connection is the application's own: autocommit on, whatever
// its previous user left; its rows are committed at once unless it is
// enlisted in the open transaction, whose outcome decides them, even once
// the connection went back to the pool.  A connection whose transaction
// ended without its application unenlisting it is back in local work, and
// may be enlisted in the next transaction.  The server never holds a DTC
// branch prepared after a step.
//
// The model is X/Open XA's state tables: per thread and resource manager
// whether it is open and which branch it is associated with, per resource
// manager and XID the branch's state (active on a thread, idle, rollback-
// only, prepared, suspended by a thread), its rows, and the committed rows.
// Where XA lets a resource manager choose, the model says what this one
// chose (documented in the README): XAER_PROTO for a call on a branch that
// another thread works in or has suspended, XAER_NOTA for an XID the
// resource manager does not hold, XA_RDONLY at the prepare of a branch that
// wrote nothing, 25S01 for transaction control on a connection open for XA,
// and the idle branches of the process rolled back when its last resource
// manager closes.  A prepared branch that an administrator decided answers
// its second phase with XA_HEURCOM or XA_HEURRB (a rollback finding it
// rolled back is simply done) and is remembered until xa_forget: recovery
// lists it, a second phase answers the same again, a start of its XID is a
// duplicate; the process forgets it with its last close.  A branch whose
// session ended under it (kill) is rolled back with it: its statements
// answer 08S01, its end XA_OK, its prepare or one-phase commit
// XA_RBCOMMFAIL (read-only and XA_OK when its transaction had not begun)
// and its rollback XA_OK; a prepared branch holds no session, and the kill
// finds none.  The victim of a deadlock is rolled back whole:
// its statement and every later one answer 40001, its end XA_OK and its
// prepare or one-phase commit XA_RBDEADLOCK; the other branch goes on with
// both rows.  A cursor ends with its branch's association (24000 at
// the next fetch) but not with a suspension: it reads on after the resume,
// and a scrollable one answers 25000 meanwhile (a forward-only one may still
// deliver rows it had read ahead, which the model does not predict: it
// leaves such a fetch out).  A SAVEPOINT statement that fails once the
// branch's transaction has begun (which it has after the branch's first
// statement that reached the server) aborts that transaction: the branch's
// work is lost, its statements answer 40001 and its prepare or one-phase
// commit XA_RBTRANSIENT; the rows its cursor still holds are not predicted.
// A thread that ends closes its resource managers: a branch still active
// on one is rolled back and forgotten (XAER_NOTA afterwards), one it had
// suspended is left rollback-only, and the others stay.
#pragma once

#include "xa/xa_switch.h"

#include <sql.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace xacheck {

inline constexpr int kThreads = 2;
inline constexpr int kRms = 2;
inline constexpr int kXids = 3;
inline constexpr int kCursorRows = 500;
inline constexpr int kSmallCursorRows = 3;

enum class Op { Open, Close, Start, End, Prepare, Commit, Rollback, Forget, Recover, Insert, Stray, Autocommit,
                EndTran, Cursor, Fetch, Ddl, Exit, Lock, Admin, Kill, Deadlock,
                Take, Enlist, Use, Give, Dtc, Refused };

// The steps on the Driver Manager's pooled connections and the DTC
// transaction, which no open of the switch is needed for.
inline bool IsPoolOp(Op op)
{
    return op == Op::Take || op == Op::Enlist || op == Op::Use || op == Op::Give || op == Op::Dtc;
}

// The cursors of `cursor`.
enum class CursorKind { Forward, Small, Static, Keyset };

// XA_RETRY: the resource manager cannot commit the branch now; try again.
inline constexpr int kXaRetry = 4;
// XA_RBDEADLOCK: the branch was rolled back as a deadlock's victim.
inline constexpr int kXaRbDeadlock = 102;
// The SQLSTATE of a statement whose session the server ended.
inline constexpr const char *kLinkFailure = "08S01";

// The thread of a step made on both threads at once.
inline constexpr int kBothThreads = kThreads;

struct Step {
    int thread = 0;  // kBothThreads: both
    int rm = 0;
    Op op = Op::Open;
    int xid = 0;
    // Start: 0 none, 1 join, 2 resume.  End: 0 success, 1 fail, 2 suspend.
    // Commit: 0 two-phase, 1 one-phase.  Recover: XIDs a call.  Stray: the
    // row of kStrays.  Autocommit: 0 off, 1 on.  EndTran: 0 commit, 1 rollback.
    // Cursor: a CursorKind.  Admin: 0 commit, 1 rollback.  Take: 0 ODBC 3.8,
    // 1 ODBC 3.0.  Dtc: 0 commit, 1 abort.
    int arg = 0;
    // A switch call's extra flag bit above the low 32 (32 to 63); 0: none.
    int highBit = 0;
    // The round trip of the call whose link breaks (from 1); 0: none.
    int cut = 0;
    // It breaks after the server got the request (else before).
    bool cutAfter = false;
};

// The steps that may carry a cut.
bool TakesCut(const Step &s);

// The steps that are calls of the switch, with a flags word.
bool TakesFlags(Op op);

// Statements that would take a branch's outcome from the transaction manager,
// and the SQLSTATE that refuses them in a branch (outside one every
// statement finds no session: 25000).
struct Stray {
    const char *key;
    const char *sql;
    const char *inBranch = "25S01";
    // The statement fails on the server and aborts the branch's transaction.
    bool aborts = false;
};
inline constexpr std::array<Stray, 16> kStrays{{
    {"commit", "commit"},
    {"commit-work", "commit work"},
    {"rollback", "rollback"},
    {"rollback-work", "ROLLBACK WORK"},
    {"end", "end"},
    {"end-tx", "end transaction"},
    {"abort", "abort"},
    {"prepare-tx", "prepare transaction 'zz'"},
    {"begin", "begin"},
    {"start-tx", "start transaction"},
    {"comment-commit", "/* the end */ COMMIT"},
    {"commit-chain", "commit and chain"},
    // The server cannot prepare a transaction that ran them.
    {"notify", "notify xa_check", "0A000"},
    {"listen", "listen xa_check", "0A000"},
    {"unlisten", "UNLISTEN *", "0A000"},
    // A savepoint's name cannot start with a digit; a SAVEPOINT statement
    // runs without the statement guard that undoes a failed statement.
    {"savepoint-bad", "savepoint 1x", "42000", true},
}};

// What a step answered: the XA code (or SQLRETURN), the SQLSTATE of an
// ODBC call that failed, a value read back, the counts of a recovery scan
// and the XIDs it found (their numbers, -1 for one the case never used).
struct Outcome {
    bool skipped = false;  // nothing to do (no connection for an ODBC step)
    int code = 0;
    std::string state;
    long value = 0;
    std::vector<int> counts;
    std::multiset<int> found;
    bool operator==(const Outcome &) const = default;
};
// The rows of the deadlock step of an insert's `value`, of threads 0 and 1.
inline std::array<int, kThreads> DeadlockRows(int value) { return {2 * value + 2, 2 * value + 3}; }
// The answer of a deadlock step from each thread's: "-" (its resource
// manager is not open), "ok", or the SQLSTATE of its first failure.
Outcome DeadlockOutcome(const std::string &first, const std::string &second);
// Whether a step's actual outcome is one that the expected allows: equal,
// or for a step on both threads (counts: the two answers, in any order)
// one whose second answer is among the expected's overlap answers (found).
bool Allows(const Step &s, const Outcome &expected, const Outcome &actual);

std::string ToText(const Step &s);
std::string ToText(const std::vector<Step> &steps);
std::string ToText(const Outcome &o, const Step &s);
// The steps of a text; nullopt (and the reason) when it does not read.
std::optional<std::vector<Step>> Parse(std::string_view text, std::string *why = nullptr);

class Model {
public:
    // Decided: prepared, and an administrator committed or rolled it back
    // since (the resource manager does not know yet).  Heuristic: its
    // second phase answered XA_HEUR*, remembered until xa_forget.
    enum class State { Active, Idle, RollbackOnly, Prepared, Suspended, Decided, Heuristic };
    struct Branch {
        State state = State::Active;
        int thread = -1;  // Active, Suspended: the thread
        std::vector<int> rows;
        std::vector<int> objects;  // the sequences its schema changes made
        bool begun = false;        // a statement of it reached the server
        int lost = 0;              // a failure aborted its transaction: the XA_RB* code that tells it
        bool severed = false;      // its server session ended under it
        bool locked = false;       // it updated the lock row
        std::vector<int> crossed;  // the rows of a deadlock that it updated (and holds)
        bool committed = false;    // Decided: the administrator committed it
        bool held = true;          // the process knows it (not prepared before its last close)
        bool hazard = false;       // Heuristic: XA_HEURHAZ, its work settled from the database
        int heuristic = 0;         // Heuristic: the answer its second phase gave
        bool Wrote() const { return !rows.empty() || !objects.empty() || locked || !crossed.empty(); }
        // It has a server session of its own (a prepared branch has none).
        bool HasSession() const
        {
            return !severed && (state == State::Active || state == State::Idle || state == State::RollbackOnly ||
                                state == State::Suspended);
        }
        // Its transaction is gone: its work and its locks.
        void Lose(int code);
        // A failure on the server rolled it back, before any loss of its
        // session: the driver knows, and refuses its statements (40001).
        bool Failed() const { return lost != 0 && lost != kXaRbCommFail; }
        // Its transaction is still open on the server (or prepared there).
        bool Undecided() const { return state != State::Decided && state != State::Heuristic; }
    };
    enum class Cursor { None, Open, Cut };

    // The answer the step must get; the model moves on.  `value` is the row
    // an insert writes.
    Outcome Apply(const Step &s, int value);
    // A step whose cut broke the link: whether the answer is one that a
    // lost link allows (and the model moves on as the answer says), and
    // the answers it allows, as text.
    struct CutAnswer {
        bool allowed = false;
        std::string expected;
    };
    CutAnswer ApplyCut(const Step &s, int value, const Outcome &actual);
    // Work whose outcome no answer told (XA_HEURHAZ): its database, its
    // rows (or, without rows, its schema changes and deadlock rows).
    struct Hazard {
        int rm = 0;
        std::vector<int> rows, objects, crossed;
    };
    const std::vector<Hazard> &Hazards() const { return hazards_; }
    // What the database holds of the hazards' work: committed or not.
    void Settle(const std::vector<bool> &committed);

    // The thread whose branch the server picks as the victim of the next
    // deadlock (either may be); by default thread 0's, which waits first.
    void SetDeadlockVictim(int t) { victim_ = t; }
    // The victim that a deadlock step's answer names (see DeadlockCall).
    static int DeadlockVictim(const Outcome &actual);

    bool IsOpen(int t, int r) const { return open_[t][r]; }
    bool AnyOpen() const;
    int Associated(int t, int r) const { return assoc_[t][r]; }
    const Branch *Find(int r, int x) const;
    const std::map<std::pair<int, int>, Branch> &Branches() const { return branches_; }
    const std::set<int> &Committed(int r) const { return committed_[r]; }
    const std::set<int> &CommittedObjects(int r) const { return committedObjects_[r]; }
    // The deadlocks' rows whose update was committed (each once).
    const std::set<int> &CommittedCrossings(int r) const { return committedCrossed_[r]; }
    // The prepared XIDs of a resource manager, and the number of its
    // undecided branches that hold row locks.
    std::set<int> Prepared(int r) const;
    int LockHolders(int r) const;
    // Those of them that are branches of the open DTC transaction.
    int LockHoldersOfDtc(int r) const;
    // The number of branches of a resource manager that hold its lock row.
    int LockRowHolders(int r) const;
    // Pooled connections: whether thread t holds one of the database r, and
    // whether a DTC transaction is open (a connection was enlisted in it).
    bool HoldsPooled(int t, int r) const { return pooled_[t][r].held; }
    bool DtcOpen() const { return !dtcBranches_.empty(); }

private:
    Outcome Xa(int code) const
    {
        Outcome o;
        o.code = code;
        return o;
    }
    Outcome Sql(SQLRETURN rc, const char *state = "") const
    {
        Outcome o;
        o.code = rc;
        o.state = state;
        return o;
    }
    Outcome StartCall(const Step &s);
    Outcome EndCall(const Step &s);
    Outcome PrepareCall(const Step &s);
    Outcome CommitCall(const Step &s);
    Outcome RollbackCall(const Step &s);
    Outcome RecoverCall(const Step &s) const;
    Outcome LockCall(const Step &s);
    Outcome BothCall(const Step &s, int value);
    Outcome AdminCall(const Step &s);
    Outcome KillCall(const Step &s);
    Outcome DeadlockCall(const Step &s, int value);
    Outcome PoolCall(const Step &s, int value);
    Outcome RefusedCall(const Step &s);
    // A second phase of a branch an administrator decided, or that was
    // answered heuristically; nullopt for any other branch.
    std::optional<Outcome> DecidedElsewhere(const Step &s, bool commit);
    // The process's last resource manager closed: it forgets every branch
    // that the database does not hold prepared.
    void LastClose();
    void Decide(int r, int x, bool commit);
    // The branch's work is committed.
    void CommitWork(int r, const Branch &b);
    // The association of (r, x) on thread t ends: its cursor is closed.
    void CutCursor(int t, int r, int x);
    Outcome FetchCall(const Step &s);
    Outcome ExitCall(int t);
    // A statement on the connection of thread t: 25000 outside a branch,
    // 08S01 in a branch whose session ended, 40001 in one whose transaction
    // a failure aborted, else nullopt (the statement runs, and the branch's
    // transaction has begun).
    std::optional<Outcome> Refused(int t, int r);

    bool open_[kThreads][kRms] = {};
    int assoc_[kThreads][kRms] = {{-1, -1}, {-1, -1}};
    std::map<std::pair<int, int>, Branch> branches_;
    std::set<int> committed_[kRms];
    std::set<int> committedObjects_[kRms];
    std::set<int> committedCrossed_[kRms];
    // Per thread and resource manager: the cursor statement, its kind, the
    // rows it has given, and the branch it was opened in.
    Cursor cursor_[kThreads][kRms] = {};
    CursorKind cursorKind_[kThreads][kRms] = {};
    int cursorRows_[kThreads][kRms] = {};
    int cursorXid_[kThreads][kRms] = {};
    int victim_ = 0;
    // A pooled connection of each thread and database: held, and the DTC
    // transaction it was enlisted in (-1: none; it may be over) with its
    // branch there.
    struct Pooled {
        bool held = false;
        int txn = -1;
        size_t branch = 0;
    };
    Pooled pooled_[kThreads][kRms];
    // The open DTC transaction's number, and its branches (each enlistment
    // of a connection): their database and rows.
    int dtc_ = 0;
    std::vector<std::pair<int, std::vector<int>>> dtcBranches_;
    std::vector<Hazard> hazards_;
};

// Marks cuts on a share of the cases' steps, from a stream of their own:
// the steps stay what the seed drew.
void DrawCuts(uint64_t seed, std::vector<Step> &steps);

// A case drawn from a seed: `length` steps, the model steering the draw
// towards states where calls have something to do.  In a share of the
// cases, steps on pooled connections and DTC transactions are drawn on
// their own and mixed in, the others' draws staying as they were.
std::vector<Step> Generate(uint64_t seed, int length);

// Appends, to a share of the cases (drawn by the seed after the case's own
// steps, which stay as they were), a second phase made while new sessions
// are refused, and its retry, now and then after an administrator decided
// the branch the other way meanwhile.  `m` is the model after the steps;
// it moves on with the added ones.
void AppendRefusedSecondPhases(uint64_t seed, Model &m, std::vector<Step> &steps);

// The steps a transaction manager takes at the end of a case: it ends what
// is associated, rolls back what is undecided and closes every resource
// manager.
std::vector<Step> Cleanup(const Model &m);

}  // namespace xacheck
