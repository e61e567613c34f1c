// The XA checker's model, its text form and its case generator.
#include "xa/xa_check_model.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <sstream>

namespace xacheck {

namespace {

// Pairs a step kind with its word in the text form. ToText looks the pair up by op and Parse by
// name, so one entry serves both directions.
struct OpName {
    Op op;
    const char *name;
};
// An op left out of this table would be printed without a word and could not be parsed, so a new
// Op needs an entry here.
constexpr std::array<OpName, 27> kOpNames{{
    {Op::Open, "open"},         {Op::Close, "close"},         {Op::Start, "start"},   {Op::End, "end"},
    {Op::Prepare, "prepare"},   {Op::Commit, "commit"},       {Op::Rollback, "rollback"},
    {Op::Forget, "forget"},     {Op::Recover, "recover"},     {Op::Insert, "insert"}, {Op::Stray, "stray"},
    {Op::Autocommit, "autocommit"}, {Op::EndTran, "endtran"}, {Op::Cursor, "cursor"}, {Op::Fetch, "fetch"},
    {Op::Ddl, "ddl"},           {Op::Exit, "exit"},           {Op::Lock, "lock"},     {Op::Admin, "admin"},
    {Op::Kill, "kill"},         {Op::Deadlock, "deadlock"},   {Op::Take, "take"},     {Op::Enlist, "enlist"},
    {Op::Use, "use"},           {Op::Give, "give"},           {Op::Dtc, "dtc"},         {Op::Refused, "refused"},
}};

// The argument words of the steps that take one, by their value.
const std::vector<std::string_view> &ArgWords(Op op)
{
    // A word's position is the value of Step::arg: for a start, "join" is 1 and "resume" is 2. The
    // model tests these numbers directly, so the words must not be reordered. An empty first word
    // makes the argument optional: "start x0" means arg 0.
    static const std::vector<std::string_view> start{"", "join", "resume"}, end{"success", "fail", "suspend"},
        commit{"2p", "1p"}, autocommit{"off", "on"}, endtran{"commit", "rollback"},
        cursor{"", "small", "static", "keyset"}, admin{"commit", "rollback"}, take{"", "3.0"},
        dtc{"commit", "abort", "commit-refused", "abort-refused"}, none;
    // The refused step takes the same two words as admin, with the same values: commit is 0 and
    // rollback is 1.
    static const std::vector<std::string_view> &refused = admin;
    switch (op) {
    case Op::Start: return start;
    case Op::End: return end;
    case Op::Commit: return commit;
    case Op::Autocommit: return autocommit;
    case Op::EndTran: return endtran;
    case Op::Cursor: return cursor;
    case Op::Admin: return admin;
    case Op::Take: return take;
    case Op::Dtc: return dtc;
    case Op::Refused: return refused;
    // An empty list tells ToText and Parse that the step takes no word. Recover and Stray end up
    // here too; both callers handle their argument before they ask for the words.
    default: return none;
    }
}

// Steps whose text carries an xN word. ToText writes it and Parse demands it by this one test, so
// the two stay in step.
bool TakesXid(Op op)
{
    return op == Op::Start || op == Op::End || op == Op::Prepare || op == Op::Commit || op == Op::Rollback ||
           op == Op::Forget || op == Op::Admin || op == Op::Kill || op == Op::Refused;
}

const char *XaName(int code)
{
    switch (code) {
    case kXaOk: return "XA_OK";
    case kXaRdOnly: return "XA_RDONLY";
    case kXaRetry: return "XA_RETRY";
    case kXaHeurRb: return "XA_HEURRB";
    case kXaHeurCom: return "XA_HEURCOM";
    case kXaHeurHaz: return "XA_HEURHAZ";
    case kXaRbRollback: return "XA_RBROLLBACK";
    case kXaRbCommFail: return "XA_RBCOMMFAIL";
    case kXaRbIntegrity: return "XA_RBINTEGRITY";
    case kXaRbDeadlock: return "XA_RBDEADLOCK";
    case kXaRbTransient: return "XA_RBTRANSIENT";
    case kXaerNota: return "XAER_NOTA";
    case kXaerInval: return "XAER_INVAL";
    case kXaerProto: return "XAER_PROTO";
    case kXaerRmfail: return "XAER_RMFAIL";
    case kXaerDupid: return "XAER_DUPID";
    case kXaerRmerr: return "XAER_RMERR";
    // Null makes the callers print the bare number, so an answer without a name here still shows
    // up in the text.
    default: return nullptr;
    }
}

// Defined by exclusion, so exit, admin, kill and refused count as XA calls: their outcomes are
// printed with XA names, not as SQL return codes. A new Op counts as an XA call too unless it is
// listed here or is a pool step.
bool IsXaOp(Op op) { return op != Op::Insert && op != Op::Stray && op != Op::Autocommit && op != Op::EndTran &&
                            op != Op::Cursor && op != Op::Fetch && op != Op::Ddl && op != Op::Lock &&
                            op != Op::Deadlock && !IsPoolOp(op); }

}  // namespace

// The calls that may carry a high flag bit. Parse rejects +bitN on other steps, and Generate draws
// a bit for these alone.
bool TakesFlags(Op op)
{
    return op == Op::Open || op == Op::Close || op == Op::Start || op == Op::End || op == Op::Prepare ||
           op == Op::Commit || op == Op::Rollback || op == Op::Forget || op == Op::Recover;
}

// Tells whether a link may be lost during the step. Parse rejects a cut elsewhere and DrawCuts
// skips such steps, so both keep to the same rule.
bool TakesCut(const Step &s)
{
    if (s.thread == kBothThreads)
        return false;
    switch (s.op) {
    case Op::Start:
    case Op::End:
    case Op::Prepare:
    case Op::Commit:
    case Op::Rollback:
    case Op::Forget:
    case Op::Recover:
    case Op::Insert: return true;
    // Values 0 and 1 are the plain commit and abort; the two "-refused" forms, 2 and 3, take no
    // cut.
    case Op::Dtc: return s.arg < 2;
    default: return false;
    }
}

// The words come out in the order in which Parse expects them: thread, resource manager,
// operation, XID, argument, flag bit, cut. A one-phase commit with a flag and a cut reads "t0 r1
// commit x2 1p +bit40 cut@3".
std::string ToText(const Step &s)
{
    std::string out = (s.thread == kBothThreads ? std::string("t*") : "t" + std::to_string(s.thread)) + " r" +
                      std::to_string(s.rm) + " ";
    for (const OpName &n : kOpNames)
        if (n.op == s.op)
            out += n.name;
    if (TakesXid(s.op))
        out += " x" + std::to_string(s.xid);
    // The argument has three forms: a plain count for recover, a key of kStrays for a stray
    // statement, otherwise a word of ArgWords. In the last two, arg is used as an index unchecked,
    // so it must be in range for its op. An empty word is left out of the text.
    if (s.op == Op::Recover)
        out += " " + std::to_string(s.arg);
    else if (s.op == Op::Stray)
        out += std::string(" ") + kStrays[static_cast<size_t>(s.arg)].key;
    else if (!ArgWords(s.op).empty() && !ArgWords(s.op)[static_cast<size_t>(s.arg)].empty())
        out += " " + std::string(ArgWords(s.op)[static_cast<size_t>(s.arg)]);
    if (s.highBit)
        out += " +bit" + std::to_string(s.highBit);
    // Zero means that the step has no cut, which is why Parse takes cut numbers from 1.
    if (s.cut)
        out += (s.cutAfter ? " cutafter@" : " cut@") + std::to_string(s.cut);
    return out;
}

// Joins the steps with the semicolon on which Parse splits, so a printed case can be read back.
std::string ToText(const std::vector<Step> &steps)
{
    std::string out;
    for (const Step &s : steps)
        out += (out.empty() ? "" : "; ") + ToText(s);
    return out;
}

// The step is needed as well as the outcome, because the same fields mean different things by op:
// code may be an HRESULT, an XA code or an SQLRETURN, and counts may hold the answers of two
// threads or the batch sizes of a recover.
std::string ToText(const Outcome &o, const Step &s)
{
    if (o.skipped)
        return "(nothing to do)";
    std::ostringstream os;
    if (s.op == Op::Dtc) {
        os << "HRESULT(0x" << std::hex << static_cast<uint32_t>(o.code) << std::dec << ")";
    } else if (IsXaOp(s.op)) {
        const char *name = XaName(o.code);
        os << (name ? name : "code") << "(" << o.code << ")";
    } else {
        os << (o.code == SQL_SUCCESS ? "SQL_SUCCESS" : o.code == SQL_ERROR ? "SQL_ERROR" : "SQLRETURN") << "("
           << o.code << ")";
        if (!o.state.empty())
            os << " " << o.state;
    }
    if (s.op == Op::Kill)
        os << ", sessions ended " << o.value;
    // With both threads, counts holds the two answers and found the other answers that the second
    // may give. A deadlock is left out because its state already holds both threads' answers, as
    // in "ok/40001".
    if (s.thread == kBothThreads && s.op != Op::Deadlock) {
        os << ", answers";
        // The temporary string lives until the end of the statement, so streaming its c_str() here
        // is valid.
        for (int c : o.counts)
            os << " " << (XaName(c) ? XaName(c) : std::to_string(c).c_str());
        if (!o.found.empty()) {
            os << " (the second, while the first works:";
            for (int c : o.found)
                os << " " << (XaName(c) ? XaName(c) : std::to_string(c).c_str());
            os << ")";
        }
        return os.str();
    }
    if (s.op == Op::Autocommit || s.op == Op::Take)
        os << ", reads " << o.value;
    if (s.op == Op::Recover) {
        os << ", counts";
        for (int c : o.counts)
            os << " " << c;
        os << ", XIDs";
        // A negative number stands for an XID that is not one of the case's own.
        for (int x : o.found)
            os << " " << (x < 0 ? std::string("(foreign)") : "x" + std::to_string(x));
    }
    return os.str();
}

// Reads the text form back into steps. It stops at the first bad step, returns nullopt and puts
// the reason into why unless that is null. Empty pieces between semicolons are skipped, so an
// empty text gives an empty list and not a failure. Options are taken off the end of the words
// first, then the rest is read from the front.
std::optional<std::vector<Step>> Parse(std::string_view text, std::string *why)
{
    std::vector<Step> steps;
    const auto fail = [&](const std::string &reason) -> std::optional<std::vector<Step>> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    size_t at = 0;
    // The last piece sets at to size + 1, which ends the loop. For "a;b" at goes 0, 2, 4. A text
    // that ends in a semicolon yields one more, empty, piece, which is skipped.
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::istringstream in{std::string(text.substr(at, end - at))};
        at = end + 1;
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        // Reads a letter followed by a number below limit. The whole rest of the word must be
        // digits: "t" and "t1x" fail. from_chars accepts a minus sign, so a negative value is
        // refused by the range test.
        const auto number = [](const std::string &w, char lead, int limit, int &out) {
            if (w.size() < 2 || w[0] != lead)
                return false;
            const auto [p, ec] = std::from_chars(w.data() + 1, w.data() + w.size(), out);
            return ec == std::errc() && p == w.data() + w.size() && out >= 0 && out < limit;
        };
        Step s;
        // The cut is the last word of a step, so it must come off before the +bit word can be seen
        // at the end. More than three words are required so that thread, resource manager and
        // operation are never taken for an option.
        if (const std::string &w = words.back(); words.size() > 3 && (w.rfind("cut@", 0) == 0 || w.rfind("cutafter@", 0) == 0)) {
            // The fourth character tells the two forms apart: "cut@" has the @ there, "cutafter@"
            // has an a.
            s.cutAfter = w[3] != '@';
            const size_t at = w.find('@') + 1;
            const auto [p, ec] = std::from_chars(w.data() + at, w.data() + w.size(), s.cut);
            if (ec != std::errc() || p != w.data() + w.size() || s.cut < 1)
                return fail("expected cut@K or cutafter@K with K from 1: " + w);
            words.pop_back();
        }
        // words.back() is read afresh here, after a cut word has been removed. The range 32 to 63
        // keeps the bit above the low 32.
        if (const std::string &w = words.back(); words.size() > 3 && w.rfind("+bit", 0) == 0) {
            const auto [p, ec] = std::from_chars(w.data() + 4, w.data() + w.size(), s.highBit);
            if (ec != std::errc() || p != w.data() + w.size() || s.highBit < 32 || s.highBit > 63)
                return fail("expected +bitN with N from 32 to 63: " + w);
            words.pop_back();
        }
        const bool both = !words.empty() && words[0] == "t*";
        if (both)
            s.thread = kBothThreads;
        if (words.size() < 3 || (!both && !number(words[0], 't', kThreads, s.thread)) ||
            !number(words[1], 'r', kRms, s.rm))
            return fail("expected tN rN OP: " + words[0]);
        const auto op = std::find_if(kOpNames.begin(), kOpNames.end(),
                                     [&](const OpName &n) { return words[2] == n.name; });
        if (op == kOpNames.end())
            return fail("unknown step " + words[2]);
        s.op = op->op;
        size_t next = 3;
        // The XID word is consumed inside the condition, so afterwards next stands at the argument
        // whether or not the step takes an XID.
        if (TakesXid(s.op) && (next >= words.size() || !number(words[next++], 'x', kXids, s.xid)))
            return fail("expected an XID xN after " + words[2]);
        // A missing argument becomes an empty string, which matches the empty first word of lists
        // that have one. "start x0" is therefore accepted, while "commit x0" fails because its
        // list has only "2p" and "1p".
        const std::string arg = next < words.size() ? words[next++] : "";
        if (s.op == Op::Recover) {
            // from_chars reports an error for an empty string, so a recover without its count
            // fails here. A count below 1 is refused because RecoverCall's loop needs at least 1.
            const auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), s.arg);
            if (ec != std::errc() || p != arg.data() + arg.size() || s.arg < 1)
                return fail("expected a count after recover");
        } else if (s.op == Op::Stray) {
            const auto it = std::find_if(kStrays.begin(), kStrays.end(), [&](const Stray &st) { return arg == st.key; });
            if (it == kStrays.end())
                return fail("unknown stray statement " + arg);
            s.arg = static_cast<int>(it - kStrays.begin());
        } else if (!ArgWords(s.op).empty()) {
            const auto &w = ArgWords(s.op);
            const auto it = std::find(w.begin(), w.end(), arg);
            if (it == w.end())
                return fail("unknown word " + arg + " after " + words[2]);
            s.arg = static_cast<int>(it - w.begin());
        } else if (!arg.empty()) {
            return fail("nothing expected after " + words[2]);
        }
        if (next < words.size())
            return fail("too many words in " + ToText(s));
        // The remaining checks compare options that were read before the operation was known with
        // what that operation allows.
        if (both && s.op != Op::Prepare && s.op != Op::Commit && s.op != Op::Rollback && s.op != Op::Forget &&
            s.op != Op::Deadlock)
            return fail("only a prepare, commit, rollback, forget or deadlock is made on both threads at once");
        if (!both && s.op == Op::Deadlock)
            return fail("a deadlock takes both threads (t*)");
        if (s.highBit && !TakesFlags(s.op))
            return fail("only a call of the switch takes flags: " + ToText(s));
        // TakesCut also sees the thread, so "t* r0 prepare x0 cut@1" is refused although a prepare
        // on one thread may be cut.
        if (s.cut && !TakesCut(s))
            return fail("no cut is made in " + ToText(s));
        steps.push_back(s);
    }
    return steps;
}

// --- the model -------------------------------------------------------------------

bool Model::AnyOpen() const
{
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRms; ++r)
            if (open_[t][r])
                return true;
    return false;
}

// Gives null when the resource manager has no branch with this XID.
const Model::Branch *Model::Find(int r, int x) const
{
    const auto it = branches_.find({r, x});
    return it == branches_.end() ? nullptr : &it->second;
}

// Holds only branches in the Prepared state. Those decided by an administrator or completed
// heuristically are not in it; RecoverCall adds the heuristic ones itself.
std::set<int> Model::Prepared(int r) const
{
    std::set<int> out;
    for (const auto &[key, b] : branches_)
        if (key.first == r && b.state == State::Prepared)
            out.insert(key.second);
    return out;
}

// Counts the undecided branches that have inserted rows, together with the enlisted pooled
// connections that have written.
int Model::LockHolders(int r) const
{
    int n = 0;
    for (const auto &[key, b] : branches_)
        n += key.first == r && !b.rows.empty() && b.Undecided() ? 1 : 0;
    return n + LockHoldersOfDtc(r);
}

// dtcBranches_ has one entry for each enlisted connection, so two connections to the same resource
// manager that both wrote count as two.
int Model::LockHoldersOfDtc(int r) const
{
    int n = 0;
    for (const auto &[rm, rows] : dtcBranches_)
        n += rm == r && !rows.empty() ? 1 : 0;
    return n;
}

// Counts the undecided branches that took the lock step's lock or wrote in a deadlock step. Plain
// inserts do not count here; LockHolders has those.
int Model::LockRowHolders(int r) const
{
    int n = 0;
    for (const auto &[key, b] : branches_)
        n += key.first == r && (b.locked || !b.crossed.empty()) && b.Undecided() ? 1 : 0;
    return n;
}

// Drops everything that a commit would have carried over and records the code that prepare or
// one-phase commit will answer. The state stays as it is, so the branch still has to be ended and
// decided in the usual order.
void Model::Branch::Lose(int code)
{
    lost = code;
    rows.clear();
    objects.clear();
    locked = false;
    crossed.clear();
}

// To be called once no thread has a resource manager open and no DTC transaction is open.
// Heuristic and administratively decided branches are forgotten along with the unfinished ones;
// just the prepared ones outlive the process's connections.
void Model::LastClose()
{
    std::erase_if(branches_, [](const auto &kv) { return kv.second.state != State::Prepared; });
    // The database still holds the prepared ones; the process no longer
    // knows what became of them.
    for (auto &[key, b] : branches_)
        b.held = false;
}

// Answers a commit or rollback of a branch whose outcome was settled without the caller. It
// returns nullopt when the branch is unknown or still undecided, and the caller then goes on as
// usual. CommitCall and RollbackCall must ask this before they look at the state themselves.
std::optional<Outcome> Model::DecidedElsewhere(const Step &s, bool commit)
{
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end() || it->second.Undecided())
        return std::nullopt;
    Branch &b = it->second;
    // A one-phase commit is out of turn for such a branch and leaves it unchanged.
    if (commit && s.arg == 1)
        return Xa(kXaerProto);
    if (b.state == State::Heuristic)
        return Xa(b.heuristic);
    // A branch committed elsewhere answers XA_HEURCOM to both calls, even to a commit. One rolled
    // back elsewhere answers XA_HEURRB to a commit and XA_OK to a rollback; that last case agrees
    // with the caller, so the branch is simply removed.
    const int code = b.committed ? kXaHeurCom : commit ? kXaHeurRb : kXaOk;
    if (code == kXaOk) {
        branches_.erase(it);
        return Xa(kXaOk);
    }
    // The heuristic answer is kept: later calls repeat it and recover lists the branch until a
    // forget removes it.
    b.state = State::Heuristic;
    b.heuristic = code;
    return Xa(code);
}

// An outside decision on a prepared branch, with arg 0 for commit and 1 for rollback. Apply calls
// it before it checks whether the thread has the resource manager open, so it works without a
// connection of the process.
Outcome Model::AdminCall(const Step &s)
{
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end() || it->second.state != State::Prepared)
        return Xa(kXaerNota);  // nothing prepared to decide
    Branch &b = it->second;
    const bool commit = s.arg == 0;
    if (commit)
        CommitWork(s.rm, b);
    // A branch that the process does not hold (prepared before its last
    // close) is simply gone.
    if (!b.held) {
        branches_.erase(it);
        return Xa(kXaOk);
    }
    // The process still holds the branch, so it stays in the model as Decided and the next commit
    // or rollback learns of the decision through DecidedElsewhere. Its work was already committed
    // above and must not be added again.
    b.state = State::Decided;
    b.committed = commit;
    return Xa(kXaOk);
}

// Takes a lock that one undecided branch per resource manager can hold. A thread whose own branch
// has it already succeeds again. On a timeout the branch keeps its earlier work, but Refused has
// already marked its transaction as begun.
Outcome Model::LockCall(const Step &s)
{
    const int t = s.thread, r = s.rm;
    if (auto refused = Refused(t, r))
        return *refused;
    const int x = assoc_[t][r];
    for (const auto &[key, b] : branches_)
        if (key.first == r && key.second != x && b.locked && b.Undecided())
            return Sql(SQL_ERROR, "HYT00");  // the statement alone is undone
    branches_.at({r, x}).locked = true;
    return Sql(SQL_SUCCESS);
}

// Copies the branch's rows, objects and crossed rows into what the database is expected to hold.
// The branch itself is left alone, so the caller must erase it or change its state.
void Model::CommitWork(int r, const Branch &b)
{
    committed_[r].insert(b.rows.begin(), b.rows.end());
    committedObjects_[r].insert(b.objects.begin(), b.objects.end());
    committedCrossed_[r].insert(b.crossed.begin(), b.crossed.end());
}

// Ends a branch for good. The branch must exist, as the iterator is used unchecked; the callers
// look it up first.
void Model::Decide(int r, int x, bool commit)
{
    const auto it = branches_.find({r, x});
    if (commit)
        CommitWork(r, it->second);
    branches_.erase(it);
}

// A cursor opened in another branch is left alone. A cut cursor answers 24000 to the next fetch
// and is gone after that.
void Model::CutCursor(int t, int r, int x)
{
    if (cursor_[t][r] == Cursor::Open && cursorXid_[t][r] == x)
        cursor_[t][r] = Cursor::Cut;
}

// Returns a skipped outcome where there is nothing to fetch or where the model cannot tell the
// answer. The order of the tests matters: a cut cursor gives its error before the state of its
// branch is looked at.
Outcome Model::FetchCall(const Step &s)
{
    const int t = s.thread, r = s.rm;
    const CursorKind kind = cursorKind_[t][r];
    const int rows = kind == CursorKind::Small ? kSmallCursorRows : kCursorRows;
    Outcome skip;
    skip.skipped = true;
    // Opening the cursor counts as reading row 1, so a cursor over three rows allows two fetches
    // and the third is skipped.
    if (cursor_[t][r] == Cursor::None || (cursor_[t][r] == Cursor::Open && cursorRows_[t][r] >= rows))
        return skip;
    if (cursor_[t][r] == Cursor::Cut) {
        cursor_[t][r] = Cursor::None;
        return Sql(SQL_ERROR, "24000");
    }
    if (const Branch *b = Find(r, cursorXid_[t][r]); b && b->lost)
        return skip;  // what it had read before the failure, or the failure
    if (assoc_[t][r] == cursorXid_[t][r]) {
        ++cursorRows_[t][r];
        return Sql(SQL_SUCCESS);
    }
    // Its branch is suspended (another may be associated meanwhile): the
    // cursor waits for the resume.  A forward-only one gives what it has
    // read ahead first, which is not the model's to know.
    if (kind == CursorKind::Forward || kind == CursorKind::Small)
        return skip;
    return Sql(SQL_ERROR, "25000");
}

// The argument chooses between a new branch (0), a join (1) and a resume (2). On success the
// branch becomes Active and the thread's association names its XID; the two must change together,
// since other methods look up the associated branch without a check.
Outcome Model::StartCall(const Step &s)
{
    const int t = s.thread, r = s.rm, x = s.xid;
    if (assoc_[t][r] >= 0)
        return Xa(kXaerProto);  // the thread works in a branch of the resource manager already
    const auto it = branches_.find({r, x});
    if (s.arg == 0) {
        if (it != branches_.end())
            return Xa(kXaerDupid);
        branches_[{r, x}] = Branch{State::Active, t, {}};
        assoc_[t][r] = x;
        return Xa(kXaOk);
    }
    if (it == branches_.end())
        return Xa(kXaerNota);
    Branch &b = it->second;
    const bool resume = s.arg == 2;
    // Tested before the state check below, so joining or resuming such a branch answers with the
    // rollback code and not with a protocol error.
    if (b.state == State::RollbackOnly)
        return Xa(kXaRbRollback);
    // A join takes a branch that was ended and is idle, from either thread. A resume takes a
    // suspended one, and only on the thread that suspended it.
    const bool takes = resume ? b.state == State::Suspended && b.thread == t : b.state == State::Idle;
    if (!takes)
        return Xa(kXaerProto);
    b.state = State::Active;
    b.thread = t;
    assoc_[t][r] = x;
    return Xa(kXaOk);
}

// Ends or suspends the thread's association: success leads to Idle, fail to RollbackOnly, suspend
// to Suspended. A suspended branch remembers its thread because just that thread may resume or end
// it.
Outcome Model::EndCall(const Step &s)
{
    const int t = s.thread, r = s.rm, x = s.xid;
    if (assoc_[t][r] < 0) {
        // Only the end of an association that this thread suspended.
        const auto it = branches_.find({r, x});
        if (it == branches_.end() || it->second.state != State::Suspended || it->second.thread != t || s.arg == 2)
            return Xa(kXaerProto);
        it->second.state = s.arg == 1 ? State::RollbackOnly : State::Idle;
        it->second.thread = -1;
        CutCursor(t, r, x);
        return Xa(kXaOk);
    }
    // Naming another XID leaves the current association in place.
    if (assoc_[t][r] != x)
        return Xa(kXaerNota);
    Branch &b = branches_.at({r, x});
    b.state = s.arg == 0 ? State::Idle : s.arg == 1 ? State::RollbackOnly : State::Suspended;
    b.thread = s.arg == 2 ? t : -1;
    assoc_[t][r] = -1;
    // A suspended branch keeps its cursor open for the resume; with any other end the cursor is
    // cut.
    if (s.arg != 2)
        CutCursor(t, r, x);
    return Xa(kXaOk);
}

// Takes idle and rollback-only branches. Of its answers for them, only XA_OK leaves the branch in
// the model; after a read-only or rollback answer it is gone, and a later commit gets XAER_NOTA.
// Active, suspended, prepared and already decided branches are out of turn.
Outcome Model::PrepareCall(const Step &s)
{
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end())
        return Xa(kXaerNota);
    switch (it->second.state) {
    case State::Idle:
        // A loss is checked before the read-only case, because Lose empties the work and the
        // branch could otherwise look as if it had written nothing.
        if (const int lost = it->second.lost) {
            branches_.erase(it);
            return Xa(lost);
        }
        if (!it->second.Wrote()) {
            branches_.erase(it);
            return Xa(kXaRdOnly);
        }
        it->second.state = State::Prepared;
        return Xa(kXaOk);
    case State::RollbackOnly:
        branches_.erase(it);
        return Xa(kXaRbRollback);
    default:
        return Xa(kXaerProto);
    }
}

Outcome Model::CommitCall(const Step &s)
{
    const bool onePhase = s.arg == 1;
    if (auto decided = DecidedElsewhere(s, true))
        return *decided;
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end())
        return Xa(kXaerNota);
    const State st = it->second.state;
    if (st == State::Active || st == State::Suspended)
        return Xa(kXaerProto);
    // Two-phase commit needs a prepared branch and one-phase commit an unprepared one, so equal
    // values mean a mismatch. Prepared with 1p gives true == true and Idle with 2p gives false ==
    // false; both are protocol errors.
    if ((st == State::Prepared) == onePhase)
        return Xa(kXaerProto);
    // The commit turns into a rollback: the branch is removed without its work and the caller gets
    // the reason.
    if (st == State::RollbackOnly || it->second.lost) {
        const int code = st == State::RollbackOnly ? kXaRbRollback : it->second.lost;
        Decide(s.rm, s.xid, false);
        return Xa(code);
    }
    Decide(s.rm, s.xid, true);
    return Xa(kXaOk);
}

// Rolls back idle, rollback-only and prepared branches alike. A branch that had already lost its
// work also answers XA_OK, as the result is what the caller asked for.
Outcome Model::RollbackCall(const Step &s)
{
    if (auto decided = DecidedElsewhere(s, false))
        return *decided;
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end())
        return Xa(kXaerNota);
    if (it->second.state == State::Active || it->second.state == State::Suspended)
        return Xa(kXaerProto);
    Decide(s.rm, s.xid, false);
    return Xa(kXaOk);
}

// Models a scan that asks for s.arg XIDs at a time. The count must be at least 1, since the loop
// ends only on a batch smaller than the count.
Outcome Model::RecoverCall(const Step &s) const
{
    Outcome o;
    // The database's prepared branches, and those the process remembers as
    // completed heuristically.
    std::set<int> prepared = Prepared(s.rm);
    for (const auto &[key, b] : branches_)
        if (key.first == s.rm && b.state == State::Heuristic)
            prepared.insert(key.second);
    const int n = static_cast<int>(prepared.size());
    int left = n;
    // With three branches and a count of 2 the batches are 2 and 1; with two branches they are 2
    // and 0, because a full batch does not show that the scan is over. The closing call adds one
    // more 0.
    for (;;) {
        const int got = std::min(left, s.arg);
        o.counts.push_back(got);
        left -= got;
        if (got < s.arg)
            break;
    }
    o.counts.push_back(0);  // the scan's end (TMENDRSCAN, count 0)
    o.found.insert(prepared.begin(), prepared.end());
    return o;
}

// The common gate for statements in a branch: it returns the refusal, or nullopt when the
// statement may run. It is more than a test, since passing it marks the transaction as begun,
// which KillCall and ApplyCut rely on. After nullopt the thread's association is valid and its
// branch exists.
std::optional<Outcome> Model::Refused(int t, int r)
{
    if (assoc_[t][r] < 0)
        return Sql(SQL_ERROR, "25000");
    Branch &b = branches_.at({r, assoc_[t][r]});
    if (b.Failed())
        return Sql(SQL_ERROR, "40001");
    if (b.severed)
        return Sql(SQL_ERROR, kLinkFailure);
    b.begun = true;
    return std::nullopt;
}

// The outcome's value is the number of sessions ended, 0 or 1. The loss is recorded now but shows
// when the branch is next used or decided.
Outcome Model::KillCall(const Step &s)
{
    Outcome o;
    const auto it = branches_.find({s.rm, s.xid});
    if (it == branches_.end() || !it->second.HasSession())
        return o;  // no session to end
    // A branch whose transaction had not begun loses nothing: its prepare
    // finds it read-only.  One that a failure rolled back already answers
    // as it did.
    it->second.severed = true;
    if (it->second.begun && !it->second.lost)
        it->second.Lose(kXaRbCommFail);
    o.value = 1;
    return o;
}

// Reads from the real answer which thread was chosen: "ok/40001" gives 1 and "40001/ok" gives 0.
// Without a 40001 after the slash the result is 0.
int Model::DeadlockVictim(const Outcome &actual)
{
    const size_t slash = actual.state.find('/');
    return slash != std::string::npos && actual.state.substr(slash + 1) == "40001" ? 1 : 0;
}

Outcome Model::DeadlockCall(const Step &s, int value)
{
    // Each thread's answer: "-" without the resource manager open, the
    // SQLSTATE of a refusal, "ok".
    const int r = s.rm;
    std::string answer[kThreads];
    int ready = 0;
    for (int t = 0; t < kThreads; ++t) {
        if (!open_[t][r])
            answer[t] = "-";
        else if (auto refused = Refused(t, r))
            answer[t] = refused->state;
        else {
            answer[t] = "ok";
            ++ready;
        }
    }
    // Two passes are needed, because whether there is a victim depends on both threads being
    // ready. With one ready thread no deadlock arises and its writes simply succeed. With two, the
    // victim loses its whole branch and the other records the rows.
    for (int t = 0; t < kThreads; ++t) {
        if (answer[t] != "ok")
            continue;
        Branch &b = branches_.at({r, assoc_[t][r]});
        if (ready == kThreads && t == victim_) {
            b.Lose(kXaRbDeadlock);
            answer[t] = "40001";
        } else {
            const auto rows = DeadlockRows(value);
            b.crossed.insert(b.crossed.end(), rows.begin(), rows.end());
        }
    }
    // The choice holds for one deadlock; the next starts from thread 0 again.
    victim_ = 0;
    return DeadlockOutcome(answer[0], answer[1]);
}

// Models a thread that ends without closing. In each resource manager it had open, its active
// branch vanishes, while those it had suspended become rollback-only and can still be rolled back
// from the other thread. Its pooled connections are not touched.
Outcome Model::ExitCall(int t)
{
    for (int r = 0; r < kRms; ++r) {
        if (!open_[t][r])
            continue;
        if (assoc_[t][r] >= 0)
            branches_.erase({r, assoc_[t][r]});
        assoc_[t][r] = -1;
        for (auto &[key, b] : branches_)
            if (key.first == r && b.state == State::Suspended && b.thread == t) {
                b.state = State::RollbackOnly;
                b.thread = -1;
            }
        open_[t][r] = false;
        cursor_[t][r] = Cursor::None;
    }
    if (!AnyOpen() && !DtcOpen())
        LastClose();
    return Xa(kXaOk);
}

// Builds the outcome from the two answers, thread 0 first. It is skipped only if neither thread
// has the resource manager open, and succeeds only if both say "ok". The slash form is what
// DeadlockVictim takes apart.
Outcome DeadlockOutcome(const std::string &first, const std::string &second)
{
    Outcome o;
    o.skipped = first == "-" && second == "-";
    o.code = first == "ok" && second == "ok" ? SQL_SUCCESS : SQL_ERROR;
    o.state = first + "/" + second;
    return o;
}

// Which of two simultaneous calls came first is not known, so the answers are compared without
// their order: XA_OK with XAER_NOTA matches XAER_NOTA with XA_OK. Other steps must match exactly.
bool Allows(const Step &s, const Outcome &expected, const Outcome &actual)
{
    if (s.thread != kBothThreads || expected.counts.size() != 2 || actual.counts.size() != 2)
        return expected == actual;
    const std::multiset<int> got(actual.counts.begin(), actual.counts.end());
    if (got == std::multiset<int>(expected.counts.begin(), expected.counts.end()))
        return true;
    // The overlapping case: the first call's answer stands and the second gets one of the early
    // answers. This relies on BothCall putting the first call's answer at counts[0].
    for (int second : expected.found)
        if (got == std::multiset<int>{expected.counts[0], second})
            return true;
    return false;
}

// Plays the two calls one after the other through Apply and adds to found what the second may
// answer if they overlap.
Outcome Model::BothCall(const Step &s, int value)
{
    // The calls do not depend on the thread, once it has the resource
    // manager open: as if one came first and the other after it.
    const Branch *b = Find(s.rm, s.xid);
    // Read before the calls are applied, since the first of them may erase the branch that b
    // points to.
    const bool held = !b || b->held;
    Step first = s, second = s;
    first.thread = 0;
    second.thread = 1;
    // If thread 0 lacks the resource manager, thread 1 goes first, so that a thread able to make
    // the call gets the real answer and the other the protocol error.
    if (!open_[0][s.rm])
        std::swap(first.thread, second.thread);
    Outcome o;
    o.counts.push_back(Apply(first, value).code);
    o.counts.push_back(Apply(second, value).code);
    // The second while the first works on the branch: too early.  A branch
    // that no session of the process holds is ended by its XID from both:
    // the second's request may fail on the server (try again).
    if (open_[0][s.rm] && open_[1][s.rm]) {
        o.found.insert(kXaerProto);
        if (!held)
            o.found.insert(s.op == Op::Commit ? kXaRetry : kXaerRmfail);
    }
    return o;
}

// Models pooled connections, one for each thread and resource manager, and the single DTC
// transaction they can enlist in. Steps that find no connection held, or one already held for a
// take, are skipped.
Outcome Model::PoolCall(const Step &s, int value)
{
    Pooled &p = pooled_[s.thread][s.rm];
    Outcome o;
    if (s.op == Op::Dtc) {
        // No connection was enlisted: the case has no transaction to end.
        if (dtcBranches_.empty()) {
            o.skipped = true;
            return o;
        }
        // Even values commit and odd ones abort, so "commit-refused" (2) ends the transaction like
        // "commit" (0).
        if (s.arg % 2 == 0)
            for (const auto &[rm, rows] : dtcBranches_)
                committed_[rm].insert(rows.begin(), rows.end());
        dtcBranches_.clear();
        // The new number makes each connection's stored txn out of date, so connections still held
        // no longer count as enlisted. Their branch index points into the list just cleared and
        // must not be used any more.
        ++dtc_;
        // Its connections close for XA as it ends: they may have been the
        // process's last resource managers.
        if (!AnyOpen())
            LastClose();
        return o;  // S_OK
    }
    if (s.op == Op::Take) {
        if (p.held) {
            o.skipped = true;
            return o;
        }
        // The transaction number -1 matches no transaction, so a fresh connection starts out not
        // enlisted.
        p = Pooled{true, -1, 0};
        o.value = SQL_AUTOCOMMIT_ON;
        return o;
    }
    if (!p.held) {
        o.skipped = true;
        return o;
    }
    const bool enlisted = p.txn == dtc_ && !dtcBranches_.empty();
    switch (s.op) {
    case Op::Enlist:
        // Enlisting again in the same transaction changes nothing.
        if (!enlisted) {
            p.txn = dtc_;
            // Taken before the push, so it is the index of the entry added on the next line.
            p.branch = dtcBranches_.size();
            dtcBranches_.push_back({s.rm, {}});
        }
        break;
    case Op::Use:
        // An enlisted connection's row waits for the transaction's end; otherwise it is committed
        // at once.
        if (enlisted)
            dtcBranches_[p.branch].second.push_back(value);
        else
            committed_[s.rm].insert(value);
        break;
    // Only the connection is given up. Rows it wrote while enlisted stay in dtcBranches_ and are
    // still decided with the transaction.
    case Op::Give: p = Pooled{}; break;
    default: break;
    }
    o.code = SQL_SUCCESS;
    return o;
}

// Advances the model by one step and returns the expected outcome. The value is the row or object
// number that the step writes if it succeeds. Steps that do not depend on the thread having the
// resource manager open are sent on first, then come the checks for an open one and for the flags,
// and the switch handles the rest.
Outcome Model::Apply(const Step &s, int value)
{
    const int t = s.thread, r = s.rm;
    if (IsPoolOp(s.op))
        return PoolCall(s, value);
    if (s.op == Op::Deadlock)
        return DeadlockCall(s, value);
    if (t == kBothThreads)
        return BothCall(s, value);
    if (s.op == Op::Exit)
        return ExitCall(t);
    if (s.op == Op::Admin)
        return AdminCall(s);
    if (s.op == Op::Kill)
        return KillCall(s);
    if (!IsXaOp(s.op) && !open_[t][r]) {
        Outcome o;
        o.skipped = true;
        return o;
    }
    // The thread has not opened the resource manager: a call out of turn,
    // and a close that does nothing.
    if (s.op != Op::Open && IsXaOp(s.op) && !open_[t][r])
        return Xa(s.op == Op::Close ? kXaOk : kXaerProto);
    // A flag that no call takes is refused before anything is done.
    if (s.highBit)
        return Xa(kXaerInval);
    const bool active = assoc_[t][r] >= 0;
    switch (s.op) {
    case Op::Open:
        open_[t][r] = true;
        return Xa(kXaOk);
    case Op::Close: {
        // A suspended branch ties the thread to the resource manager just as an active one does.
        // Branches that were ended do not stop a close.
        bool suspended = false;
        for (const auto &[key, b] : branches_)
            suspended = suspended || (key.first == r && b.state == State::Suspended && b.thread == t);
        if (active || suspended)
            return Xa(kXaerProto);
        open_[t][r] = false;
        cursor_[t][r] = Cursor::None;
        // The process's last connection gone, its sessions go, and with them
        // every branch that was not prepared.
        if (!AnyOpen() && !DtcOpen())
            LastClose();
        return Xa(kXaOk);
    }
    case Op::Start: return StartCall(s);
    case Op::End: return EndCall(s);
    case Op::Prepare: return PrepareCall(s);
    case Op::Commit: return CommitCall(s);
    case Op::Rollback: return RollbackCall(s);
    case Op::Forget: {
        // Only a branch completed heuristically is remembered to be forgotten.
        const auto it = branches_.find({r, s.xid});
        if (it == branches_.end() || it->second.state != State::Heuristic)
            return Xa(kXaerNota);
        branches_.erase(it);
        return Xa(kXaOk);
    }
    case Op::Lock: return LockCall(s);
    case Op::Recover: return RecoverCall(s);
    case Op::Insert:
        if (auto refused = Refused(t, r))
            return *refused;
        branches_.at({r, assoc_[t][r]}).rows.push_back(value);
        return Sql(SQL_SUCCESS);
    case Op::Ddl:
        if (auto refused = Refused(t, r))
            return *refused;
        branches_.at({r, assoc_[t][r]}).objects.push_back(value);
        return Sql(SQL_SUCCESS);
    // Repeats the checks of Refused instead of calling it, because a stray statement must not mark
    // the transaction as begun.
    case Op::Stray: {
        const Stray &stray = kStrays[static_cast<size_t>(s.arg)];
        if (!active)
            return Sql(SQL_ERROR, "25000");
        Branch &b = branches_.at({r, assoc_[t][r]});
        if (b.Failed())
            return Sql(SQL_ERROR, "40001");
        // On a lost session, a statement that would fail at the server meets the broken link; one
        // refused earlier gives its usual SQLSTATE.
        if (b.severed)
            return Sql(SQL_ERROR, stray.aborts ? kLinkFailure : stray.inBranch);
        // Refused before the server sees it, or failing there: a failure in
        // a transaction that has begun aborts it (before, the transaction
        // begun with the statement is simply undone).
        if (stray.aborts && b.begun)
            b.Lose(kXaRbTransient);
        return Sql(SQL_ERROR, stray.inBranch);
    }
    case Op::Autocommit: {
        Outcome o = s.arg == 1 ? Sql(SQL_ERROR, "25S01") : Sql(SQL_SUCCESS);
        // Autocommit reads as off in both cases, since the attempt to turn it on is refused.
        o.value = SQL_AUTOCOMMIT_OFF;
        return o;
    }
    case Op::EndTran: return Sql(SQL_ERROR, "25S01");
    case Op::Cursor:
        if (auto refused = Refused(t, r)) {
            // A refused open also drops the cursor that the thread had before, so the next fetch
            // is skipped.
            cursor_[t][r] = Cursor::None;
            return *refused;
        }
        cursor_[t][r] = Cursor::Open;
        cursorKind_[t][r] = static_cast<CursorKind>(s.arg);
        // The open reads the first row already; FetchCall counts on from there.
        cursorRows_[t][r] = 1;
        cursorXid_[t][r] = assoc_[t][r];
        return Sql(SQL_SUCCESS);
    case Op::Fetch: return FetchCall(s);
    case Op::Exit:
    case Op::Admin:
    case Op::Kill:
    case Op::Deadlock:
    case Op::Take:
    case Op::Enlist:
    case Op::Use:
    case Op::Give:
    case Op::Dtc: break;  // above
    case Op::Refused: return RefusedCall(s);
    }
    return Xa(kXaerInval);
}

// --- lost links ------------------------------------------------------------------

Model::CutAnswer Model::ApplyCut(const Step &s, int value, const Outcome &actual)
{
    Step plain = s;
    plain.cut = 0;
    plain.cutAfter = false;
    const int t = s.thread, r = s.rm;
    // Each answer a lost link allows, and the model after it.
    std::vector<std::pair<Outcome, Model>> allowed;
    // The step as it would go without a cut, worked out on a copy so that *this still holds the
    // state before the call.
    Model normal = *this;
    const Outcome expected = normal.Apply(plain, value);
    // For answers that say the request had no effect: the branch can be tried again from the same
    // state.
    const auto unchanged = [&](const Outcome &o) { allowed.emplace_back(o, *this); };
    const auto code = [&](int c) { return Xa(c); };
    // An insert names no XID, so its branch is the one the thread is associated with. The pointer
    // refers to *this and not to normal.
    const Branch *b = IsXaOp(s.op) || s.op == Op::Insert ? Find(r, s.op == Op::Insert ? assoc_[t][r] : s.xid)
                                                         : nullptr;
    // The branch's outcome is not known: its work is read from the
    // database after the case.
    const auto hazard = [&](Model m, int x) {
        const auto it = m.branches_.find({r, x});
        if (it != m.branches_.end()) {
            Branch &br = it->second;
            // Work of a branch that an administrator decided was settled at that time, so it is
            // not put on the list whose outcome is read later.
            if (br.state != State::Decided)
                m.hazards_.push_back(Hazard{r, br.rows, br.objects, br.crossed});
            br.state = State::Heuristic;
            br.heuristic = kXaHeurHaz;
            br.hazard = true;
            br.thread = -1;
        }
        allowed.emplace_back(code(kXaHeurHaz), m);
    };
    switch (s.op) {
    case Op::Insert:
        // An insert that would have succeeded has just one allowed answer, the link failure. One
        // that would be refused anyway keeps its usual answer.
        if (expected.code == SQL_SUCCESS && b) {
            // The statement and the branch's work are lost with the
            // session.  A branch whose transaction had not begun loses
            // nothing (as when its session ends between two calls): its
            // prepare finds it read-only.
            Model m = *this;
            Branch &br = m.branches_.at({r, assoc_[t][r]});
            br.severed = true;
            if (br.begun && !br.lost)
                br.Lose(kXaRbCommFail);
            allowed.emplace_back(Sql(SQL_ERROR, kLinkFailure), m);
        } else {
            allowed.emplace_back(expected, normal);
        }
        break;
    case Op::End:
        if (expected.code == kXaOk && b) {
            // The association ends; the session went with the link.
            Branch &br = normal.branches_.at({r, s.xid});
            // The end itself still answers as expected; the loss shows at the following prepare or
            // one-phase commit.
            br.severed = true;
            if (br.begun && !br.lost)
                br.Lose(kXaRbCommFail);
        }
        allowed.emplace_back(expected, normal);
        break;
    case Op::Prepare:
        allowed.emplace_back(expected, normal);
        // The link may go before or after the server prepared. Either the normal answer arrives,
        // or the branch was rolled back and is gone.
        if (expected.code == kXaOk || expected.code == kXaRdOnly) {
            Model m = *this;
            m.branches_.erase({r, s.xid});
            allowed.emplace_back(code(kXaRbCommFail), m);
        }
        if (!b)
            unchanged(code(kXaerRmfail));  // asked the database, which was not reached
        break;
    case Op::Commit:
    case Op::Rollback: {
        const bool commit = s.op == Op::Commit;
        allowed.emplace_back(expected, normal);
        // One phase has no prepared state to fall back on. A commit that would have worked may
        // succeed, be rolled back with the link, or leave an outcome nobody knows, which is the
        // hazard.
        if (commit && s.arg == 1) {
            if (b && expected.code == kXaOk) {
                Model m = *this;
                m.branches_.erase({r, s.xid});
                allowed.emplace_back(code(kXaRbCommFail), m);
                hazard(*this, s.xid);
            } else if (!b) {
                unchanged(code(kXaerRmfail));
            }
            break;
        }
        // A second phase: of a branch the database holds prepared (or one
        // the process does not know), or one decided meanwhile.
        if (!b || b->state == State::Prepared || b->state == State::Decided) {
            unchanged(code(kXaerRmfail));
            // Asking the caller to try again makes sense for a commit alone; a rollback has no
            // such answer here.
            if (commit)
                unchanged(code(kXaRetry));
            if (b)
                hazard(*this, s.xid);
        }
        break;
    }
    case Op::Start:
    case Op::Recover:
        allowed.emplace_back(expected, normal);
        unchanged(code(kXaerRmfail));
        break;
    case Op::Dtc:
        allowed.emplace_back(expected, normal);
        if (s.arg == 0 && !expected.skipped) {
            // Its prepare failed: the transaction is aborted.
            Model m = *this;
            // Applying the abort form of the same step gives the model after the failure; only the
            // answer's code then has to be replaced.
            Step abort = plain;
            abort.arg = 1;
            Outcome aborted = m.Apply(abort, value);
            aborted.code = static_cast<int>(0x8004D019);  // XACT_E_ABORTED
            allowed.emplace_back(aborted, m);
        }
        break;
    default: allowed.emplace_back(expected, normal); break;
    }
    CutAnswer answer;
    // The loop goes on after a match so that the expected text names every allowed answer, joined
    // by "or". Later matches do not replace the chosen model.
    for (const auto &[o, m] : allowed) {
        answer.expected += (answer.expected.empty() ? "" : " or ") + ToText(o, s);
        if (!answer.allowed && o == actual) {
            answer.allowed = true;
            *this = m;
        }
    }
    // With an answer that is not allowed, the case goes on from the model of the uncut step.
    if (!answer.allowed)
        *this = normal;
    return answer;
}

// Takes one answer for each hazard, in the order in which ApplyCut recorded them, and adds the
// work of those found committed. Hazards without an answer count as not committed, and the list is
// emptied in either case.
void Model::Settle(const std::vector<bool> &committed)
{
    for (size_t i = 0; i < hazards_.size() && i < committed.size(); ++i)
        if (committed[i]) {
            const Hazard &h = hazards_[i];
            committed_[h.rm].insert(h.rows.begin(), h.rows.end());
            committedObjects_[h.rm].insert(h.objects.begin(), h.objects.end());
            committedCrossed_[h.rm].insert(h.crossed.begin(), h.crossed.end());
        }
    hazards_.clear();
}

// Adds lost links to a finished list of steps. Its generator is seeded apart from the one in
// Generate, so cuts do not change which steps a seed gives. Half of the seeds get no cuts at all.
void DrawCuts(uint64_t seed, std::vector<Step> &steps)
{
    std::mt19937_64 rng(seed ^ 0x6C696E6B63757473ull);
    if (rng() % 2 != 0)
        return;
    for (Step &s : steps) {
        // All three numbers are drawn for each step, used or not, so that whether a step can be
        // cut does not shift the draws for those after it.
        const bool draw = rng() % 100 < 15;
        const int k = 1 + static_cast<int>(rng() % 4);
        const bool after = rng() % 2 == 0;
        if (draw && TakesCut(s) && !s.highBit) {
            s.cut = k;
            s.cutAfter = after;
        }
    }
}

// --- generation --------------------------------------------------------------------

namespace {

// A third of the cases get steps on pooled connections and DTC
// transactions as well, half as many as their own, drawn from a generator
// of their own and mixed in at drawn places: the switch's steps and their
// order stay what the seed drew before there were any.
std::vector<Step> WithPooledSteps(uint64_t seed, std::vector<Step> steps)
{
    std::mt19937_64 rng(seed ^ 0x706F6F6C65647478ull);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const auto chance = [&](int percent) { return pick(100) < percent; };
    if (pick(3) != 0)
        return steps;
    // Follows the pooled steps alone; the switch's steps are not applied to it. It is there to
    // tell which connections are held.
    Model m;
    std::vector<Step> pooled;
    // Half the number of steps, but at least 4: 40 steps get 20 and 6 steps get 4.
    const int count = std::max<int>(4, static_cast<int>(steps.size()) / 2);
    while (static_cast<int>(pooled.size()) < count) {
        Step s;
        s.thread = pick(kThreads);
        s.rm = pick(kRms);
        if (!m.HoldsPooled(s.thread, s.rm) && chance(85)) {
            // An application of ODBC 3.8 only: when one process's pool
            // serves environments of both versions, unixODBC (2.3.11) hands
            // a connection made for one to the other and then fails
            // connects of its own (IM005) or answers SQLGetConnectAttr
            // without the driver.  `take 3.0` is for cases written by hand,
            // one version to a process.  The draw stays, so that the others
            // stay what they were.
            s.op = Op::Take;
            static_cast<void>(chance(40));
            s.arg = 0;
        } else {
            const int roll = pick(100);
            // Gives 25 in 100 enlists, 35 uses, 22 gives and 18 transaction ends.
            s.op = roll < 25 ? Op::Enlist : roll < 60 ? Op::Use : roll < 82 ? Op::Give : Op::Dtc;
            if (s.op == Op::Dtc)
                s.arg = chance(60) ? 0 : 1;
        }
        m.Apply(s, 0);
        pooled.push_back(s);
    }
    // A quarter of the transactions end while new sessions are refused,
    // drawn from a stream of its own so that the steps stay as they were.
    std::mt19937_64 refusals(seed ^ 0x7265667573656444ull);
    for (Step &s : pooled)
        if (s.op == Op::Dtc && refusals() % 4 == 0)
            s.arg += 2;
    // Each pooled step goes before a drawn one of the others (or last).
    std::vector<Step> mixed;
    std::vector<size_t> places;
    for (size_t i = 0; i < pooled.size(); ++i)
        places.push_back(static_cast<size_t>(pick(static_cast<int>(steps.size()) + 1)));
    // Sorting the places and not the steps keeps the pooled steps in the order in which they were
    // drawn. A place equal to steps.size() puts a step after the last one.
    std::sort(places.begin(), places.end());
    size_t next = 0;
    for (size_t i = 0; i <= steps.size(); ++i) {
        while (next < pooled.size() && places[next] == i)
            mixed.push_back(pooled[next++]);
        if (i < steps.size())
            mixed.push_back(steps[i]);
    }
    return mixed;
}

}  // namespace

// Draws a case from a seed, with a model alongside so that most steps make sense in the state
// reached. The same seed gives the same case, so an added, removed or moved draw changes the cases
// of existing seeds. The length is a lower bound: helper steps, refused second phases and pooled
// steps come on top.
std::vector<Step> Generate(uint64_t seed, int length)
{
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const auto chance = [&](int percent) { return pick(100) < percent; };
    struct Weight {
        Op op;
        int weight;
    };
    // Relative weights that add up to 113. Pool steps and Refused have none, so this loop does not
    // draw them.
    static constexpr std::array<Weight, 21> kWeights{{
        {Op::Open, 3},      {Op::Close, 3},    {Op::Start, 16},   {Op::End, 12},       {Op::Prepare, 8},
        {Op::Commit, 8},    {Op::Rollback, 5}, {Op::Forget, 2},   {Op::Recover, 3},    {Op::Insert, 16},
        {Op::Stray, 6},     {Op::Autocommit, 2}, {Op::EndTran, 1}, {Op::Cursor, 4},    {Op::Fetch, 6},
        {Op::Ddl, 3},       {Op::Exit, 2},     {Op::Lock, 5},     {Op::Admin, 2},      {Op::Kill, 3},
        {Op::Deadlock, 3},
    }};
    int total = 0;
    for (const Weight &w : kWeights)
        total += w.weight;
    Model m;
    std::vector<Step> steps;
    while (static_cast<int>(steps.size()) < length) {
        Step s;
        s.thread = pick(kThreads);
        s.rm = pick(kRms);
        // The remaining 15 in 100 go on to the weighted draw, which lets calls without an open
        // resource manager occur too.
        if (!m.IsOpen(s.thread, s.rm) && chance(85)) {
            s.op = Op::Open;
        } else {
            // Walks down the table, taking off each weight: a draw of 4 passes Open (3), leaves 1
            // and falls on Close.
            int w = pick(total);
            for (const Weight &k : kWeights) {
                if (w < k.weight) {
                    s.op = k.op;
                    break;
                }
                w -= k.weight;
            }
        }
        // An XID that means something at the resource manager most of the
        // time: the thread's own branch for an end, one that exists for the
        // calls that decide.
        std::vector<int> known;
        for (const auto &[key, b] : m.Branches())
            if (key.first == s.rm)
                known.push_back(key.second);
        // A random XID is drawn first and stays when the chances below fail, so calls with unknown
        // or wrong XIDs are tested as well.
        s.xid = pick(kXids);
        if (s.op == Op::End && m.Associated(s.thread, s.rm) >= 0 && chance(85))
            s.xid = m.Associated(s.thread, s.rm);
        else if (s.op != Op::Start && !known.empty() && chance(80))
            s.xid = known[static_cast<size_t>(pick(static_cast<int>(known.size())))];
        switch (s.op) {
        case Op::Start: {
            const int roll = pick(100);
            // New branches get 60 in 100, joins 25 and resumes 15. A join or resume is then mostly
            // aimed at an existing branch.
            s.arg = roll < 60 ? 0 : roll < 85 ? 1 : 2;
            if (s.arg != 0 && !known.empty() && chance(80))
                s.xid = known[static_cast<size_t>(pick(static_cast<int>(known.size())))];
            break;
        }
        case Op::End: {
            const int roll = pick(100);
            s.arg = roll < 60 ? 0 : roll < 80 ? 1 : 2;
            break;
        }
        case Op::Commit: s.arg = pick(2); break;
        case Op::Recover: s.arg = 1 + pick(3); break;
        case Op::Stray: s.arg = pick(static_cast<int>(kStrays.size())); break;
        case Op::Autocommit: s.arg = pick(2); break;
        case Op::EndTran: s.arg = pick(2); break;
        case Op::Cursor: s.arg = pick(4); break;
        case Op::Admin: s.arg = pick(2); break;
        default: break;
        }
        // Now and then a flag bit above the low 32, which no call takes.
        if (TakesFlags(s.op) && chance(3))
            s.highBit = 32 + pick(32);
        // A decision made on both threads at once now and then.
        if ((s.op == Op::Prepare || s.op == Op::Commit || s.op == Op::Rollback || s.op == Op::Forget) && chance(15))
            s.thread = kBothThreads;
        // Each step goes through the model as it is added, so that the next choice sees its
        // effect. The value is the step's position from 1, which gives each step a number of its
        // own.
        const auto add = [&](const Step &step) {
            m.Apply(step, static_cast<int>(steps.size()) + 1);
            steps.push_back(step);
        };
        // A session ended under a branch that has one, or a prepared one
        // (now and then one prepared just before), most of the time.
        if (s.op == Op::Kill && chance(30)) {
            for (const auto &[key, b] : m.Branches()) {
                const bool active = b.state == Model::State::Active;
                const int t = active ? b.thread : m.IsOpen(0, s.rm) ? 0 : 1;
                // Looks for a branch that a prepare will really leave prepared: in this resource
                // manager, active or idle, with work and without a loss, and on a thread that has
                // the resource manager open.
                if (key.first != s.rm || (!active && b.state != Model::State::Idle) || !b.Wrote() || b.lost ||
                    !m.IsOpen(t, s.rm))
                    continue;
                if (active)
                    add(Step{t, s.rm, Op::End, key.second, 0});
                add(Step{t, s.rm, Op::Prepare, key.second, 0});
                break;
            }
        }
        if (s.op == Op::Kill) {
            std::vector<int> live, prepared;
            for (const auto &[key, b] : m.Branches())
                if (key.first == s.rm && b.HasSession())
                    live.push_back(key.second);
                else if (key.first == s.rm && b.state == Model::State::Prepared)
                    prepared.push_back(key.second);
            // When there are both kinds, each is chosen half of the time; with one kind, that one
            // is used.
            const std::vector<int> &from = !prepared.empty() && (live.empty() || chance(50)) ? prepared : live;
            if (!from.empty() && chance(85))
                s.xid = from[static_cast<size_t>(pick(static_cast<int>(from.size())))];
        }
        // A deadlock wants a branch on each thread: in a resource manager
        // where one works already, the other thread's starts first.
        if (s.op == Op::Deadlock) {
            s.thread = kBothThreads;
            // If a thread works in more than one resource manager, the last one found is used.
            for (int r = 0; r < kRms; ++r)
                if (m.Associated(0, r) >= 0 || m.Associated(1, r) >= 0)
                    s.rm = r;
            for (int t = 0; t < kThreads; ++t) {
                if (m.Associated(t, s.rm) >= 0 || !chance(80))
                    continue;
                // Without the open, the start below would answer XAER_PROTO and give the thread no
                // branch.
                if (!m.IsOpen(t, s.rm))
                    add(Step{t, s.rm, Op::Open, 0, 0});
                // Uses the first XID that is free in this resource manager; when all are taken, no
                // branch is started.
                for (int x = 0; x < kXids; ++x)
                    if (!m.Find(s.rm, x)) {
                        add(Step{t, s.rm, Op::Start, x, 0});
                        break;
                    }
            }
        }
        add(s);
    }
    // The order matters: the appended steps are there before the pooled ones are mixed in, and the
    // cuts are drawn last, over the complete list.
    AppendRefusedSecondPhases(seed, m, steps);
    std::vector<Step> all = WithPooledSteps(seed, std::move(steps));
    DrawCuts(seed, all);
    return all;
}

// Works out the steps that bring a case from the state in m to a clean end. Each is applied to a
// scratch copy, so later ones see the effect of those before, and m itself stays unchanged.
std::vector<Step> Cleanup(const Model &m)
{
    std::vector<Step> steps;
    Model scratch = m;
    const auto add = [&](Step s) {
        scratch.Apply(s, 0);
        steps.push_back(s);
    };
    // Active associations must be ended before the suspended ones: while a thread is associated
    // with one branch, EndCall answers XAER_NOTA for another. Ending with "fail" makes the
    // branches rollback-only.
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRms; ++r) {
            if (scratch.Associated(t, r) >= 0)
                add(Step{t, r, Op::End, scratch.Associated(t, r), 1});
        }
    for (const auto &[key, b] : m.Branches())
        if (b.state == Model::State::Suspended)
            add(Step{b.thread, key.first, Op::End, key.second, 1});
    // Every branch still undecided is rolled back, from a thread that has
    // its resource manager open (thread 0 opens it when none has).
    const auto branches = scratch.Branches();
    for (const auto &[key, b] : branches) {
        int t = scratch.IsOpen(0, key.first) ? 0 : scratch.IsOpen(1, key.first) ? 1 : -1;
        if (t < 0) {
            t = 0;
            add(Step{0, key.first, Op::Open, 0, 0});
        }
        // A branch already completed heuristically needs just the forget. One that an
        // administrator committed answers this rollback with XA_HEURCOM and turns heuristic, so
        // the check below looks at scratch again and not at b.
        if (b.state != Model::State::Heuristic)
            add(Step{t, key.first, Op::Rollback, key.second, 0});
        // A heuristic answer (now or before) is forgotten.
        if (const Model::Branch *left = scratch.Find(key.first, key.second);
            left && left->state == Model::State::Heuristic)
            add(Step{t, key.first, Op::Forget, key.second, 0});
    }
    // Closing comes after all the ends, since a close is refused while the thread still has an
    // active or suspended branch.
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRms; ++r)
            if (scratch.IsOpen(t, r))
                add(Step{t, r, Op::Close, 0, 0});
    // The application gives its pooled connections back as they are, and
    // the DTC transaction still open is aborted.
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRms; ++r)
            if (scratch.HoldsPooled(t, r))
                add(Step{t, r, Op::Give, 0, 0});
    if (scratch.DtcOpen())
        add(Step{0, 0, Op::Dtc, 0, 1});
    return steps;
}

}  // namespace xacheck
