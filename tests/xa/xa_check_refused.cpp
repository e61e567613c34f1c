// The XA checker: second phases made while the server refuses new sessions.

#include "xa/xa_check_model.h"

#include <random>

namespace xacheck {

Outcome Model::RefusedCall(const Step &s)
{
    const bool commit = s.arg == 0;
    const auto it = branches_.find({s.rm, s.xid});
    // What needs a session of its own cannot be done now: a prepared branch
    // (whether an administrator decided it meanwhile or not) and one the
    // process does not hold, which may be prepared there.  Nothing changes.
    if (it == branches_.end() || it->second.state == State::Prepared || it->second.state == State::Decided)
        return Xa(kXaerRmfail);
    Step ordinary = s;
    ordinary.op = commit ? Op::Commit : Op::Rollback;
    ordinary.arg = 0;
    return commit ? CommitCall(ordinary) : RollbackCall(ordinary);
}

void AppendRefusedSecondPhases(uint64_t seed, Model &m, std::vector<Step> &steps)
{
    std::mt19937_64 rng(seed ^ 0x5EC0DF11A5EULL);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const auto chance = [&](int percent) { return pick(100) < percent; };
    if (!chance(20))
        return;
    const auto add = [&](const Step &step) {
        m.Apply(step, static_cast<int>(steps.size()) + 1);
        steps.push_back(step);
    };
    const int r = pick(kRms);
    int t = pick(kThreads);
    // A branch the case left prepared, or a new one prepared for it.
    int x = -1;
    for (const auto &[key, b] : m.Branches())
        if (key.first == r && (b.state == Model::State::Prepared || b.state == Model::State::Decided))
            x = key.second;
    if (x < 0 || chance(30)) {
        if (m.Associated(t, r) >= 0)
            t = 1 - t;
        int fresh = -1;
        for (int k = 0; k < kXids && fresh < 0; ++k)
            if (!m.Find(r, k))
                fresh = k;
        if (m.Associated(t, r) < 0 && fresh >= 0) {
            x = fresh;
            if (!m.IsOpen(t, r))
                add(Step{t, r, Op::Open, 0, 0});
            add(Step{t, r, Op::Start, x, 0});
            add(Step{t, r, Op::Insert, 0, 0});
            add(Step{t, r, Op::End, x, 0});
            add(Step{t, r, Op::Prepare, x, 0});
        }
    }
    if (x < 0)
        return;
    if (!m.IsOpen(t, r))
        add(Step{t, r, Op::Open, 0, 0});
    const int decision = pick(2);  // 0 commit, 1 rollback
    add(Step{t, r, Op::Refused, x, decision});
    // An administrator decides the branch meanwhile, now the other way,
    // now the same.
    if (chance(60))
        add(Step{t, r, Op::Admin, x, chance(70) ? 1 - decision : decision});
    const int retry = pick(kThreads);
    if (!m.IsOpen(retry, r))
        add(Step{retry, r, Op::Open, 0, 0});
    if (decision == 0)
        add(Step{retry, r, Op::Commit, x, 0});
    else
        add(Step{retry, r, Op::Rollback, x, 0});
    if (chance(50))
        add(Step{retry, r, Op::Recover, 0, 1 + pick(3)});
    if (chance(70))
        add(Step{retry, r, Op::Forget, x, 0});
}

}  // namespace xacheck
