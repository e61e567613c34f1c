// The XA checker's regression table: each row a case (in the checker's text
// form, xa_check_model.h) that once showed a difference, run on every
// build with both drivers.
#pragma once

#include <array>

namespace xacheck {

// Holds a fixed table of scripts, each paired with a sentence saying what behaviour it pins down.
// A script is read from left to right, and its steps build on one another: an open comes before
// the starts that should succeed, a start before its end, and an end before the prepare, commit or
// rollback that decides the branch. State carries over between threads too, as when t1 joins or
// decides a branch that t0 ended. Nothing in a row says what a step should answer. Rows do not
// tidy up after themselves: the first ends without a close, and another ends with x1 just
// prepared.
struct RegressionCase {
    // The behaviour the row stands for, written as a sentence. It is free text and not in the step
    // form: some names contain a semicolon, which separates steps only in the other field. Both
    // fields have the same type and rows are filled by position, so a row with its two strings
    // swapped would still compile. If the steps of a row change, this sentence has to be checked
    // by hand, since nothing here ties the two together.
    const char *name;
    // One string of steps separated by "; ", each giving a thread, a resource manager and then the
    // operation with its arguments, as in "t0 r0 end x0 success"; t* stands where a thread number
    // would, for a step made on both threads at once. The compiler joins the literals of a row
    // with nothing between them, so every piece but the last must end in "; ". Without it, "t0 r0
    // insert" followed by "t0 r0 end x0 success" would run together as "insertt0 r0 end". The last
    // piece carries no separator.
    const char *steps;
};

// The count must be kept in step with the rows: a 34th row does not compile until it is raised,
// but a count too high compiles and leaves trailing entries whose name and steps are null. Steps
// that look redundant or wrong often carry the check. In the flag row, "open +bit32" sets
// 4294967296, the lowest value above bits 0 to 31, and the plain "open" after it shows that the
// refusal left nothing open. Likewise the insert after "end x0 success +bit40" shows the branch
// still active, before the plain end closes its work. Being inline, the table is one object
// however many sources include it.
inline constexpr std::array<RegressionCase, 33> kRegressionCases{{
    {"transaction statements in a branch are refused and change nothing",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 stray commit; t0 r0 stray commit-work; t0 r0 stray end; "
     "t0 r0 stray abort; t0 r0 stray prepare-tx; t0 r0 stray rollback; t0 r0 stray begin; t0 r0 insert; "
     "t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 rollback x0"},
    {"a branch keeps its work past refused transaction statements",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 stray end-tx; t0 r0 stray comment-commit; "
     "t0 r0 stray commit-chain; t0 r0 stray start-tx; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; "
     "t0 r0 commit x0 2p"},
    {"outside a branch transaction statements find no transaction",
     "t0 r0 open; t0 r0 stray commit; t0 r0 stray rollback-work; t0 r0 insert; t0 r0 endtran commit"},
    {"an XID another process left prepared: no start, no statements, no one-phase commit",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 close; "
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 stray commit; t0 r0 commit x0 1p; t0 r0 prepare x0; "
     "t0 r0 start x0 join; t0 r0 recover 2; t0 r0 commit x0 2p"},
    {"each resource manager answers for its own branches only",
     "t0 r0 open; t0 r1 open; t0 r1 start x0; t0 r1 insert; t0 r1 end x0 success; t0 r0 commit x0 1p; "
     "t0 r0 rollback x0; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; "
     "t0 r1 prepare x0; t0 r0 recover 1; t0 r1 recover 3; t0 r0 commit x0 2p; t0 r1 rollback x0"},
    {"calls on a branch another thread works in come too early",
     "t0 r0 open; t1 r0 open; t0 r0 start x0; t0 r0 insert; t1 r0 start x0 join; t1 r0 rollback x0; "
     "t1 r0 commit x0 1p; t1 r0 commit x0 2p; t1 r0 prepare x0; t1 r0 start x0; t0 r0 end x0 success; "
     "t1 r0 start x0 join; t1 r0 insert; t1 r0 end x0 success; t1 r0 commit x0 1p"},
    {"autocommit cannot be switched on while open for XA and reads off",
     "t0 r0 open; t0 r0 autocommit on; t0 r0 start x0; t0 r0 autocommit on; t0 r0 insert; "
     "t0 r0 autocommit off; t0 r0 endtran rollback; t0 r0 end x0 success; t0 r0 rollback x0; "
     "t0 r0 autocommit off"},
    {"the records of a failed statement are its own, not an earlier XA call's",
     "t0 r0 open; t0 r1 open; t0 r1 commit x0 2p; t0 r1 rollback x2; t0 r1 insert; t0 r1 start x1; "
     "t0 r1 prepare x0; t0 r1 stray abort"},
    {"rows read ahead do not outlive their branch",
     "t0 r0 open; t0 r0 start x0; t0 r0 cursor; t0 r0 fetch; t0 r0 end x0 success; t0 r0 rollback x0; "
     "t0 r0 fetch; t0 r0 start x1; t0 r0 cursor; t0 r0 end x1 suspend; t0 r0 fetch; t0 r0 start x1 resume; "
     "t0 r0 end x1 fail; t0 r0 rollback x1"},
    {"suspend and resume on the same thread, not on another",
     "t0 r0 open; t1 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 suspend; t0 r0 insert; "
     "t0 r0 start x1; t0 r0 insert; t0 r0 end x1 success; t1 r0 start x0 resume; t1 r0 start x0 join; "
     "t1 r0 commit x0 1p; t0 r0 close; t0 r0 start x0 resume; t0 r0 insert; t0 r0 end x0 success; "
     "t0 r0 prepare x0; t0 r0 commit x0 2p; t1 r0 commit x1 1p"},
    {"an association suspended is ended without a resume",
     "t0 r0 open; t0 r0 start x2; t0 r0 insert; t0 r0 end x2 suspend; t0 r0 end x2 suspend; "
     "t0 r0 end x2 fail; t0 r0 start x2 resume; t0 r0 start x2 join; t0 r0 rollback x2"},
    {"a branch that wrote nothing is read-only at its prepare and leaves nothing prepared",
     "t0 r0 open; t0 r0 start x2; t0 r0 cursor; t0 r0 end x2 success; t0 r0 prepare x2; t0 r0 commit x2 2p; "
     "t0 r0 start x1; t0 r0 stray commit; t0 r0 end x1 success; t0 r0 prepare x1; t0 r0 recover 1"},
    {"the last close rolls back what was ended but keeps what was prepared",
     "t0 r0 open; t1 r1 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t1 r1 start x1; "
     "t1 r1 insert; t1 r1 end x1 success; t1 r1 prepare x1; t0 r0 close; t1 r1 close; t1 r0 open; "
     "t1 r0 rollback x0; t1 r1 open; t1 r1 recover 5; t1 r1 commit x1 2p"},
    {"a branch's schema changes are prepared, committed and rolled back with it",
     "t0 r0 open; t0 r0 start x0; t0 r0 ddl; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; "
     "t0 r0 commit x0 2p; t0 r0 start x1; t0 r0 ddl; t0 r0 end x1 success; t0 r0 commit x1 1p; t0 r0 start x2; "
     "t0 r0 ddl; t0 r0 end x2 success; t0 r0 prepare x2; t0 r0 rollback x2"},
    {"static, keyset-driven and wholly read cursors end with their branch",
     "t0 r0 open; t0 r0 start x0; t0 r0 cursor static; t0 r0 fetch; t0 r0 end x0 success; t0 r0 rollback x0; "
     "t0 r0 fetch; t0 r0 start x1; t0 r0 cursor keyset; t0 r0 end x1 fail; t0 r0 rollback x1; t0 r0 fetch; "
     "t0 r0 start x2; t0 r0 cursor small; t0 r0 end x2 success; t0 r0 commit x2 1p; t0 r0 fetch"},
    {"a cursor waits through its branch's suspension and reads on after the resume",
     "t0 r0 open; t0 r0 start x0; t0 r0 cursor static; t0 r0 end x0 suspend; t0 r0 fetch; t0 r0 start x1; "
     "t0 r0 insert; t0 r0 fetch; t0 r0 end x1 success; t0 r0 start x0 resume; t0 r0 fetch; t0 r0 fetch; "
     "t0 r0 end x0 suspend; t0 r0 end x0 success; t0 r0 fetch; t0 r0 rollback x0; t0 r0 commit x1 1p; "
     "t0 r0 start x2; t0 r0 cursor; t0 r0 end x2 suspend; t0 r0 start x2 resume; t0 r0 fetch; t0 r0 fetch; "
     "t0 r0 end x2 fail; t0 r0 rollback x2"},
    {"a suspended branch's cursor stays out of another branch's way and ends with its own",
     "t0 r0 open; t0 r0 start x0; t0 r0 cursor keyset; t0 r0 end x0 suspend; t0 r0 start x1; t0 r0 fetch; "
     "t0 r0 end x1 fail; t0 r0 end x0 fail; t0 r0 fetch; t0 r0 rollback x1; t0 r0 rollback x0"},
    {"notifications are refused in a branch and leave it as it was",
     "t0 r0 open; t0 r0 start x0; t0 r0 stray notify; t0 r0 stray listen; t0 r0 stray unlisten; "
     "t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 start x1; t0 r0 insert; t0 r0 stray notify; "
     "t0 r0 end x1 success; t0 r0 prepare x1; t0 r0 commit x1 2p; t0 r0 stray notify"},
    {"a failed savepoint statement loses the branch's work, which then can only be rolled back",
     "t0 r0 open; t0 r0 start x0; t0 r0 stray savepoint-bad; t0 r0 insert; t0 r0 stray savepoint-bad; "
     "t0 r0 insert; t0 r0 cursor; t0 r0 stray commit; t0 r0 end x0 success; t0 r0 commit x0 1p; "
     "t0 r0 start x1; t0 r0 cursor static; t0 r0 stray savepoint-bad; t0 r0 end x1 success; t1 r0 open; "
     "t1 r0 start x1 join; t1 r0 insert; t1 r0 end x1 success; t0 r0 prepare x1; t0 r0 start x2; "
     "t0 r0 insert; t0 r0 stray savepoint-bad; t0 r0 end x2 success; t0 r0 rollback x2; "
     "t0 r0 stray savepoint-bad"},
    {"a thread that ends takes its active branch with it and leaves its suspended one rollback-only",
     "t0 r0 open; t1 r0 open; t0 r0 start x1; t0 r0 insert; t0 r0 end x1 suspend; t0 r0 start x0; "
     "t0 r0 insert; t0 r0 exit; t1 r0 rollback x0; t1 r0 start x0 join; t1 r0 prepare x1; t1 r0 rollback x1; "
     "t1 r0 start x0; t1 r0 insert; t1 r0 end x0 success; t1 r0 commit x0 1p; t1 r0 exit; t0 r0 open; "
     "t0 r0 start x2; t0 r0 insert; t0 r0 end x2 success; t0 r0 commit x2 1p"},
    {"a branch an administrator decided answers heuristically and is remembered until forgotten",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 admin x0 commit; "
     "t0 r0 start x0; t0 r0 forget x0; t0 r0 recover 2; t0 r0 rollback x0; t0 r0 commit x0 2p; t0 r0 commit x0 1p; "
     "t0 r0 prepare x0; t0 r0 start x0 join; t0 r0 start x0; t0 r0 recover 1; t0 r1 open; t0 r1 recover 1; "
     "t0 r1 forget x0; t0 r0 forget x0; t0 r0 forget x0; t0 r0 recover 2; t0 r0 start x0; t0 r0 end x0 success; "
     "t0 r0 rollback x0; t0 r0 start x1; t0 r0 insert; t0 r0 end x1 success; t0 r0 prepare x1; "
     "t0 r0 admin x1 rollback; t0 r0 commit x1 2p; t0 r0 rollback x1; t0 r0 forget x1; t0 r0 start x2; "
     "t0 r0 insert; t0 r0 end x2 success; t0 r0 prepare x2; t0 r0 admin x2 rollback; t0 r0 rollback x2; "
     "t0 r0 forget x2; t0 r0 admin x2 commit"},
    {"the process forgets a heuristic answer with its last close; a branch it no longer holds just goes",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 admin x0 rollback; "
     "t0 r0 commit x0 2p; t0 r0 close; t0 r0 open; t0 r0 forget x0; t0 r0 recover 3; t0 r0 start x1; "
     "t0 r0 insert; t0 r0 end x1 success; t0 r0 prepare x1; t0 r0 close; t0 r0 open; t0 r0 admin x1 commit; "
     "t0 r0 commit x1 2p; t0 r0 recover 3"},
    {"a branch's row lock makes another branch's update time out until the branch is decided",
     "t0 r0 open; t1 r0 open; t0 r0 start x0; t0 r0 lock; t1 r0 start x1; t1 r0 lock; t1 r0 insert; "
     "t0 r0 end x0 suspend; t1 r0 lock; t1 r0 end x1 success; t0 r0 start x0 resume; t0 r0 lock; "
     "t0 r0 end x0 success; t0 r0 prepare x0; t1 r0 start x2; t1 r0 lock; t1 r0 end x2 success; "
     "t1 r0 commit x0 2p; t1 r0 start x2 join; t1 r0 lock; t1 r0 end x2 success; t1 r0 prepare x2; t0 r1 open; "
     "t0 r1 start x0; t0 r1 lock; t0 r1 end x0 success; t0 r1 commit x0 1p; t1 r0 prepare x1; "
     "t1 r0 commit x1 2p; t1 r0 admin x2 commit; t1 r0 start x1; t1 r0 lock; t1 r0 stray savepoint-bad; "
     "t0 r0 start x0; t0 r0 lock; t0 r0 end x0 fail; t1 r0 lock; t1 r0 end x1 success; t1 r0 rollback x1; "
     "t0 r0 start x1; t0 r0 lock; t0 r0 end x1 success; t0 r0 prepare x1"},
    {"a decision made on two threads at once is made once; the other call comes too early or finds it done",
     "t0 r0 open; t1 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t* r0 prepare x0; "
     "t* r0 commit x0 2p; t0 r0 start x1; t0 r0 insert; t0 r0 end x1 success; t* r0 commit x1 1p; t0 r0 start x2; "
     "t0 r0 insert; t0 r0 end x2 success; t0 r0 prepare x2; t0 r0 admin x2 commit; t* r0 rollback x2; "
     "t* r0 forget x2; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; t1 r0 start x1; "
     "t1 r0 insert; t1 r0 end x1 fail; t* r0 rollback x1; t0 r0 close; t1 r0 close; t0 r0 open; t1 r0 open; "
     "t* r0 commit x0 2p; t* r0 rollback x0"},
    {"a branch whose session ends under it is rolled back, or read-only before its first statement; a "
     "prepared one stays for its second phase",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t1 r0 kill x0; t0 r0 insert; t0 r0 stray commit; "
     "t0 r0 stray savepoint-bad; t0 r0 cursor; t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 rollback x0; "
     "t0 r0 start x2; t0 r0 kill x2; t0 r0 end x2 success; t0 r0 prepare x2; t0 r0 start x1; t0 r0 insert; "
     "t0 r0 end x1 success; t0 r0 kill x1; t0 r0 start x1 join; t0 r0 insert; t0 r0 end x1 success; "
     "t0 r0 commit x1 1p; t0 r1 open; t0 r1 start x0; t0 r1 insert; t0 r1 end x0 suspend; t0 r1 kill x0; "
     "t0 r1 start x0 resume; t0 r1 lock; t0 r1 end x0 success; t0 r1 rollback x0; t0 r0 start x0; t0 r0 insert; "
     "t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 kill x0; t0 r0 recover 2; t0 r0 close; t0 r1 close; "
     "t0 r0 open; t0 r0 kill x0; t0 r0 commit x0 2p"},
    {"a deadlock rolls its victim's whole branch back and the other goes on",
     "t0 r0 open; t1 r0 open; t0 r0 start x0; t0 r0 insert; t1 r0 start x1; t1 r0 insert; t* r0 deadlock; "
     "t0 r0 insert; t1 r0 insert; t0 r0 end x0 success; t1 r0 end x1 success; t0 r0 prepare x0; t1 r0 prepare x1; "
     "t0 r0 commit x0 2p; t1 r0 commit x1 2p; t0 r0 start x2; t0 r0 lock; t* r0 deadlock; t1 r0 start x1; "
     "t* r0 deadlock; t1 r0 lock; t0 r0 end x2 success; t1 r0 end x1 success; t1 r0 commit x1 1p; "
     "t0 r0 commit x2 1p"},
    {"a branch that a failure rolled back answers as it did after its session ends too",
     "t1 r1 open; t1 r1 start x1; t0 r1 open; t0 r1 start x0; t* r1 deadlock; t1 r1 kill x0; t* r1 deadlock; "
     "t0 r1 stray commit; t0 r1 stray savepoint-bad; t0 r1 end x0 success; t0 r1 prepare x0; t1 r1 kill x1; "
     "t1 r1 insert; t1 r1 end x1 success; t1 r1 commit x1 1p; t0 r0 open; t0 r0 start x0; t0 r0 insert; "
     "t0 r0 stray savepoint-bad; t0 r0 kill x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 commit x0 1p"},
    {"a flag bit above the low 32 is refused by every call and changes nothing",
     "t0 r0 open +bit32; t0 r0 open; t0 r0 open +bit63; t0 r0 start x0 +bit32; t0 r0 insert; t0 r0 start x0; "
     "t0 r0 insert; t0 r0 end x0 success +bit40; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0 +bit33; "
     "t0 r0 recover 1 +bit32; t0 r0 commit x0 1p +bit33; t0 r0 prepare x0; t0 r0 commit x0 2p +bit63; "
     "t0 r0 rollback x0 +bit45; t0 r0 forget x0 +bit32; t0 r0 commit x0 2p; t0 r0 close +bit32; t1 r0 close +bit32; "
     "t0 r0 close"},
    {"autocommit switched off, or refused on, in a branch leaves its cursors reading",
     "t0 r0 open; t0 r0 start x0; t0 r0 cursor; t0 r0 autocommit off; t0 r0 fetch; t0 r0 cursor static; "
     "t0 r0 autocommit on; t0 r0 fetch; t0 r0 autocommit off; t0 r0 fetch; t0 r0 end x0 suspend; "
     "t0 r0 autocommit off; t0 r0 start x0 resume; t0 r0 fetch; t0 r0 end x0 success; t0 r0 commit x0 1p"},
    {"the last close rolls back what was ended, whatever pooled connections the process keeps",
     "t0 r0 take; t1 r1 take; t0 r0 open; t0 r0 start x1; t0 r0 insert; t0 r0 end x1 success; t1 r0 open; "
     "t1 r0 start x2; t1 r0 insert; t1 r0 end x2 success; t1 r0 prepare x2; t0 r0 close; t1 r0 close; t0 r0 use; "
     "t1 r1 use; t0 r0 open; t0 r0 rollback x1; t0 r0 recover 3; t0 r0 commit x2 2p"},
    {"a connection enlisted in a DTC transaction is a resource manager of the process until the transaction ends",
     "t0 r0 take; t0 r0 enlist; t0 r0 use; t0 r0 open; t0 r0 start x1; t0 r0 insert; t0 r0 end x1 success; "
     "t0 r0 close; t0 r0 exit; t0 r0 dtc abort; t0 r0 use; t0 r0 open; t0 r0 rollback x1; t1 r1 open; "
     "t1 r1 take; t1 r1 enlist; t1 r1 use; t1 r1 give; t1 r1 start x2; t1 r1 insert; t1 r1 end x2 success; "
     "t1 r1 close; t1 r1 take; t1 r1 use; t1 r1 dtc commit; t1 r1 open; t1 r1 rollback x2"},
    {"a second phase that new sessions were refused to is retried, and tells a decision made meanwhile",
     "t0 r0 open; t0 r0 start x0; t0 r0 insert; t0 r0 end x0 success; t0 r0 prepare x0; t0 r0 refused x0 commit; "
     "t0 r0 admin x0 rollback; t0 r0 commit x0 2p; t0 r0 recover 2; t0 r0 forget x0; t0 r0 start x1; t0 r0 insert; "
     "t0 r0 end x1 success; t0 r0 prepare x1; t0 r0 refused x1 rollback; t0 r0 admin x1 commit; t0 r0 rollback x1; "
     "t0 r0 forget x1; t0 r0 start x2; t0 r0 insert; t0 r0 end x2 success; t0 r0 prepare x2; "
     "t0 r0 refused x2 commit; t0 r0 refused x2 rollback; t0 r0 commit x2 2p; t0 r0 refused x1 commit"},
    {"a start whose link breaks at any of its round trips finds the resource manager unavailable",
     "t0 r1 open; t0 r1 start x0 cut@1; t0 r1 start x0 cutafter@2; t0 r1 start x0 cut@3; t0 r1 start x0 cutafter@4; "
     "t0 r1 start x0 cut@5; t0 r1 start x0 cutafter@6; t0 r1 start x0 cut@7; t0 r1 start x0 cutafter@8; "
     "t0 r1 insert; t0 r1 end x0 success; t0 r1 prepare x0; t0 r1 commit x0 2p"},
}};

}  // namespace xacheck
