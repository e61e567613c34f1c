// The gids of XA branches.
#include "xa_branch.h"

#include "errors.h"
#include "objects.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace iiapi::xa {

namespace {

// Upper bound of gtrid and of bqual, in bytes. With both full, 128 bytes make 172 base64
// characters, and with the 25 of gidOf's head the gid has 197, still under the server's 200.
constexpr size_t kMaxPart = 64;

// Standard base64 with padding. Two bytes left over make three digits and one '=' ("Ma" becomes
// "TWE="), one byte makes two digits and "==".
std::string base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kDigits[(v >> shift) & 63];
    }
    if (const size_t left = bytes.size() - i; left > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Does not return, so the code after a failed check may count on the checked values.
[[noreturn]] void badXid(const std::string &why)
{
    fail("42000", LibError::Parameters, "not a valid XA transaction identifier: " + why);
}

// Splits at ':' (the text form's separator).
std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // A count of npos takes the rest of the text, so a text without ':' is one field and a
        // trailing ':' gives an empty last one. The views point into the caller's text and must
        // not outlive it.
        out.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            return out;
        start = colon + 1;
    }
}

// The whole text has to be the number: from_chars skips no blanks, takes no "0x" and reports
// overflow in ec, and a stop before the end ("12x") is refused as well.
template <typename T>
bool number(std::string_view text, int base, T &out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// FNV-1a: a stable hash of the database's name, the same in every process.
uint32_t nameHash(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (char c : name) {
        // The cast keeps bytes above 127 from being sign-extended, so the hash does not depend on
        // whether char is signed.
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// An empty bqual is allowed, an empty gtrid is not.
void checkLengths(size_t gtrid, size_t bqual)
{
    if (gtrid < 1 || gtrid > kMaxPart || bqual > kMaxPart)
        badXid("gtrid of " + std::to_string(gtrid) + " bytes, bqual of " + std::to_string(bqual));
}

}  // namespace

// Only the gtrid's length is written, as the bqual is whatever follows it. The length is needed:
// "a" with "bc" and "ab" with "c" have the same base64 and differ in that field alone.
std::string gidOf(const Xid &xid, std::string_view database)
{
    checkLengths(xid.gtrid.size(), xid.bqual.size());
    char head[48];
    std::snprintf(head, sizeof head, "ixd:%08X:%zu:%08X:", static_cast<unsigned>(xid.formatId), xid.gtrid.size(),
                  static_cast<unsigned>(nameHash(database)));
    return head + base64(xid.gtrid + xid.bqual);
}

// Has to keep this exact spelling, as preparedQuery compares it with gids the server already
// holds.
std::string legacyGidOf(const Xid &xid)
{
    checkLengths(xid.gtrid.size(), xid.bqual.size());
    char head[32];
    std::snprintf(head, sizeof head, "ixa:%08X:%zu:%zu:", static_cast<unsigned>(xid.formatId), xid.gtrid.size(),
                  xid.bqual.size());
    return head + base64(xid.gtrid + xid.bqual);
}

Xid xidOf(const IIAPI_XA_TRAN_ID &id)
{
    // The lengths are tested while still signed; a negative one turned into a size would pass for
    // a huge count in substr.
    if (id.xt_gtridLength < 1 || id.xt_gtridLength > static_cast<II_LONG>(kMaxPart) || id.xt_bqualLength < 0 ||
        id.xt_bqualLength > static_cast<II_LONG>(kMaxPart))
        badXid("gtrid of " + std::to_string(id.xt_gtridLength) + " bytes, bqual of " +
               std::to_string(id.xt_bqualLength));
    const std::string_view data(id.xt_data, IIAPI_XA_XIDDATASIZE);
    return Xid{static_cast<uint32_t>(id.xt_formatID), std::string(data.substr(0, id.xt_gtridLength)),
               std::string(data.substr(id.xt_gtridLength, id.xt_bqualLength))};
}

// For example '0000000A:3:2:61626364:65000000:XA' has (3+2+3)/4 = 2 data words, which give "abcde"
// and three padding bytes: gtrid "abc", bqual "de". Fields after the data words are not looked at.
Xid xidOfSessionClause(std::string_view clause)
{
    // xa_xid = 'TEXT'
    auto skipBlanks = [&] {
        while (!clause.empty() && std::isspace(static_cast<unsigned char>(clause.front())))
            clause.remove_prefix(1);
    };
    skipBlanks();
    constexpr std::string_view kKey = "xa_xid";
    // Only the clause's side is lowered, so kKey must stay in lower case. A longer word such as
    // xa_xid2 passes here and fails at the '=' test.
    if (clause.size() < kKey.size() ||
        !std::equal(kKey.begin(), kKey.end(), clause.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        fail("0A000", LibError::Unsupported, "SET SESSION WITH supports xa_xid only");
    clause.remove_prefix(kKey.size());
    skipBlanks();
    if (clause.empty() || clause.front() != '=')
        badXid("'=' expected after xa_xid");
    clause.remove_prefix(1);
    skipBlanks();
    while (!clause.empty() && std::isspace(static_cast<unsigned char>(clause.back())))
        clause.remove_suffix(1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (clause.size() < 2 || clause.front() != '\'' || clause.back() != '\'')
        badXid("a quoted text expected");
    const std::vector<std::string_view> f = fields(clause.substr(1, clause.size() - 2));
    uint32_t formatId = 0;
    size_t gl = 0, bl = 0;
    // The field count is tested before any field is read, and the limits on gl and bl hold the
    // number of words to 32.
    if (f.size() < 3 || f[0].size() > 8 || !number(f[0], 16, formatId) || !number(f[1], 10, gl) ||
        !number(f[2], 10, bl) || gl < 1 || gl > kMaxPart || bl > kMaxPart)
        badXid("format identifier and lengths expected");
    const size_t words = (gl + bl + 3) / 4;
    if (f.size() < 3 + words)
        badXid("too few data words");
    std::string data;
    for (size_t w = 0; w < words; ++w) {
        uint32_t v = 0;
        // Each word must have all eight digits, because its four bytes are taken by position, the
        // highest first.
        if (f[3 + w].size() != 8 || !number(f[3 + w], 16, v))
            badXid("data word " + std::string(f[3 + w]));
        for (int shift : {24, 16, 8, 0})
            data += static_cast<char>((v >> shift) & 0xFF);
    }
    return Xid{formatId, data.substr(0, gl), data.substr(gl, bl)};
}

namespace {

// Asks for both forms of the gid. The database condition matters for the older one, which names no
// database and could belong to another one's branch.
Cmd preparedQuery(const Conn &c, const Xid &xid)
{
    Cmd cmd;
    cmd.sql = "SELECT gid FROM pg_catalog.pg_prepared_xacts WHERE gid IN ($1, $2) "
              "AND database = pg_catalog.current_database()";
    cmd.params.push_back(PgParam{false, false, gidOf(xid, c.database)});
    cmd.params.push_back(PgParam{false, false, legacyGidOf(xid)});
    cmd.binaryResult = false;
    return cmd;
}

// An advisory lock function (pg_try_advisory_lock, pg_advisory_unlock) on
// the key of a branch's gid.
Cmd claimQuery(const char *function, const std::string &gid)
{
    Cmd cmd;
    // The function's name goes into the SQL as it is, so it must be a constant of the code; the
    // gid travels as a parameter.
    cmd.sql = std::string("SELECT pg_catalog.") + function + "(pg_catalog.hashtextextended($1, 0))";
    cmd.params.push_back(PgParam{false, false, gid});
    cmd.binaryResult = false;
    return cmd;
}

bool firstValueIs(const PGresult *r, const char *value)
{
    return PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) >= 1 && std::strcmp(PQgetvalue(r, 0, 0), value) == 0;
}

}  // namespace

// Returns the gid as the server lists it, so a branch prepared under the older form is ended under
// that form.
std::string preparedGid(Conn &c, const Xid &xid)
{
    std::vector<Cmd> cmds{preparedQuery(c, xid)};
    auto res = c.lookup(std::move(cmds));
    const PGresult *r = res.at(0).get();
    return PQntuples(r) >= 1 ? std::string(PQgetvalue(r, 0, 0)) : std::string();
}

std::string claimBranch(Conn &c, const Xid &xid)
{
    std::string gid = gidOf(xid, c.database);
    std::vector<Cmd> cmds;
    // Advisory locks of one session stack, and a session is granted a lock it already holds.
    // Unlocking first keeps the count at one when the same branch is claimed again.
    if (!c.branchClaim.empty())
        cmds.push_back(claimQuery("pg_advisory_unlock", c.branchClaim));
    // The lock first: a branch whose session lets go of it after its
    // prepare is listed as prepared by then.
    cmds.push_back(claimQuery("pg_try_advisory_lock", gid));
    cmds.push_back(preparedQuery(c, xid));
    c.branchClaim.clear();
    auto res = c.lookup(std::move(cmds));
    // Counted from the end, because the unlock in front is there only if the session had a claim:
    // the lock's result is the second of three or the first of two.
    if (!firstValueIs(res.at(res.size() - 2).get(), "t"))
        return "a session of the database works in it";
    c.branchClaim = std::move(gid);
    // The lock was granted but the branch is already prepared, so the lock is given back and the
    // session keeps no claim.
    if (PQntuples(res.back().get()) >= 1) {
        std::vector<Cmd> release{claimQuery("pg_advisory_unlock", c.branchClaim)};
        c.branchClaim.clear();
        c.lookup(std::move(release));
        return "it is prepared";
    }
    return {};
}

void releaseClaim(Conn &c) noexcept
{
    if (c.branchClaim.empty())
        return;
    std::vector<Cmd> release{claimQuery("pg_advisory_unlock", c.branchClaim)};
    // Forgotten before anything is sent, so a second call does nothing, however this one ends.
    c.branchClaim.clear();
    if (c.broken || !c.pg)
        return;
    try {
        c.exchange(release, nullptr);
    } catch (...) {
        // The session is lost; its server process lets go as it ends.
    }
}

}  // namespace iiapi::xa
