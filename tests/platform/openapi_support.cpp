/*
 * Turns the OpenAPI's asynchronous calls into plain blocking ones for the tests. Each request
 * fills a parameter block, issues its call and hands the block's generic part to finish, which
 * waits and gathers status and messages into an Outcome. A Session keeps the connection and
 * transaction handles: query passes the transaction in and stores the one that comes back, and
 * commit and rollback clear it on success. Values go out from Param through sendParams and come
 * back through fetchAll, which valueText turns into text. The Library has to outlive the sessions
 * and the Cleanup objects made from it.
 */
#include "openapi_support.h"

#include "harness/server_env.h"
#include "harness/text_codec.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace iitest {

namespace {

void wait()
{
    IIAPI_WAITPARM w{};
    w.wt_timeout = 100000;
    IIapi_wait(&w);
}

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Comes first because the Session below reads PGDATABASE and PGUSER from the environment
        // while it is being constructed.
        vnxtest::ApplyServerEnvironment();
        Library lib;
        Session s(lib);
        // A fatal failure in a global environment's SetUp makes googletest skip the tests, so a
        // missing server gives this one message instead of a failure in each test.
        ASSERT_TRUE(s.connected())
            << "no database server for the iilibapi tests: " << s.connectOutcome()
            << "\nStart it with scripts/dbserver start (the test command does) and export its "
               "environment: eval \"$(scripts/dbserver env)\"";
    }
};

// The variable exists only for its initialiser, which registers the environment during static
// initialisation, before main runs the tests. Googletest takes ownership of the object, so nothing
// here deletes it.
[[maybe_unused]] const auto *gServerEnv =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The descriptor borrows the name's characters from p, so p has to stay alive and unchanged while
// the descriptor is in use. An empty name becomes a null pointer.
IIAPI_DESCRIPTOR descriptorOf(const Param &p)
{
    IIAPI_DESCRIPTOR d{};
    d.ds_dataType = p.type;
    d.ds_nullable = p.null ? TRUE : FALSE;
    d.ds_length = p.length;
    d.ds_precision = p.precision;
    d.ds_scale = p.scale;
    d.ds_columnType = p.columnType;
    d.ds_columnName = p.name.empty() ? nullptr : const_cast<char *>(p.name.c_str());
    return d;
}

// Long types travel in segments, each starting with a two-byte count. Both sendParams and fetchAll
// use this test to decide which values share a call and which go alone.
bool isLongType(IIAPI_DT_ID t)
{
    return t == IIAPI_LVCH_TYPE || t == IIAPI_LBYTE_TYPE || t == IIAPI_LNVCH_TYPE;
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << "status " << o.status << " [" << o.sqlstate << "] " << o.message;
}

// gp has to be the generic part of the very block given to the request, not a copy, because its
// status is read only after the wait.
Outcome finish(const IIAPI_GENPARM &gp)
{
    wait();
    Outcome o;
    o.status = gp.gp_status;
    // Without an error handle there is nothing to ask for, so a failed status can come back with
    // an empty sqlstate and message.
    if (!gp.gp_errorHandle)
        return o;
    // Each call yields the next message, until a status other than success says there are no more.
    // Two messages "a" and "b" end up as "a | b".
    for (;;) {
        IIAPI_GETEINFOPARM ge{};
        ge.ge_errorHandle = gp.gp_errorHandle;
        IIapi_getErrorInfo(&ge);
        if (ge.ge_status != IIAPI_ST_SUCCESS)
            break;
        // The empty sqlstate marks that no message has set it yet, so later messages add their
        // text but do not replace the state and native code.
        if (o.sqlstate.empty()) {
            o.sqlstate = ge.ge_SQLSTATE;
            o.native = ge.ge_errorCode;
        }
        if (!o.message.empty())
            o.message += " | ";
        o.message += ge.ge_message ? ge.ge_message : "(null)";
    }
    return o;
}

std::string testDatabase()
{
    const char *db = std::getenv("PGDATABASE");
    // A variable that is set but empty counts as unset.
    return db && *db ? db : "vnxtest";
}

std::string uniqueName(const std::string &prefix)
{
    return prefix + "_" + std::to_string(getpid());
}

std::string utf8(const std::u16string &s) { return vnxtest::Utf8(s); }

// A fixed-size value of `type`, its bytes as the host holds them.
template <typename T>
Param fixedParam(IIAPI_DT_ID type, T v)
{
    Param p;
    p.type = type;
    // The length comes from the C++ type: intParam and int8Param share IIAPI_INT_TYPE and differ
    // only in declaring 4 or 8 bytes.
    p.length = sizeof v;
    p.bytes.assign(reinterpret_cast<const char *>(&v), sizeof v);
    return p;
}

Param intParam(int32_t v) { return fixedParam(IIAPI_INT_TYPE, v); }
Param int8Param(int64_t v) { return fixedParam(IIAPI_INT_TYPE, v); }
Param fltParam(double v) { return fixedParam(IIAPI_FLT_TYPE, v); }

Param chaParam(const std::string &text)
{
    Param p;
    p.type = IIAPI_CHA_TYPE;
    // The declared length is deliberately wider than the value: "abc" is described as 11 bytes,
    // while sendParams sends the 3 that are in bytes.
    p.length = static_cast<uint16_t>(text.size() + 8);
    p.bytes = text;
    return p;
}

// Builds the variable-length form: a two-byte count in host order, then the characters. "abc"
// gives a count of 3 and a length of 5, both in the descriptor and in the bytes. Text can be at
// most 65533 bytes for the length to fit its field.
Param vchParam(const std::string &text)
{
    Param p;
    p.type = IIAPI_VCH_TYPE;
    p.length = static_cast<uint16_t>(text.size() + 2);
    uint16_t n = static_cast<uint16_t>(text.size());
    p.bytes.assign(reinterpret_cast<const char *>(&n), 2);
    p.bytes += text;
    return p;
}

// A boolean is sent as a four-byte integer holding 0 or 1, so its descriptor length is 4.
Param boolParam(bool v) { return fixedParam<int32_t>(IIAPI_BOOL_TYPE, v ? 1 : 0); }

Param byteParam(const std::string &bytes)
{
    Param p;
    p.type = IIAPI_BYTE_TYPE;
    p.length = static_cast<uint16_t>(bytes.size());
    p.bytes = bytes;
    return p;
}

Param ncharParam(const std::u16string &text)
{
    Param p;
    p.type = IIAPI_NCHA_TYPE;
    // Lengths are in bytes, two for each UTF-16 unit: u"ab" has length 4. No count goes in front,
    // unlike in vchParam.
    p.length = static_cast<uint16_t>(text.size() * 2);
    p.bytes.assign(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    return p;
}

// bytes holds the bare text; sendParams adds the count to each segment. The segment length
// includes those two bytes, so 2000 carries at most 1998 bytes of text.
Param longVarcharParam(const std::string &text, uint16_t segment)
{
    Param p;
    p.type = IIAPI_LVCH_TYPE;
    p.length = segment;
    p.bytes = text;
    return p;
}

Param longByteParam(const std::string &bytes, uint16_t segment)
{
    Param p = longVarcharParam(bytes, segment);
    p.type = IIAPI_LBYTE_TYPE;
    return p;
}

Param longNvarcharParam(const std::u16string &text, uint16_t segment)
{
    Param p;
    p.type = IIAPI_LNVCH_TYPE;
    // The segment length is in bytes here too: 2000 leaves room for 999 UTF-16 units after the
    // count.
    p.length = segment;
    p.bytes.assign(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    return p;
}

// The bytes stay empty, and sendParams sends a null pointer with length 0; type and length still
// reach the server side through the descriptor.
Param nullParam(IIAPI_DT_ID type, uint16_t length)
{
    Param p;
    p.type = type;
    p.length = length;
    p.null = true;
    return p;
}

Param serviceParam(const std::string &text)
{
    Param p = chaParam(text);
    // Replaces the padded length of chaParam with the exact size of the text.
    p.length = static_cast<uint16_t>(text.size());
    p.columnType = IIAPI_COL_SVCPARM;
    return p;
}

Library::Library()
{
    IIAPI_INITPARM in{};
    in.in_version = IIAPI_VERSION_8;
    in.in_timeout = -1;
    IIapi_initialize(&in);
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(in.in_status, IIAPI_ST_SUCCESS);
    env_ = in.in_envHandle;
}

// Undoes the constructor in reverse: the environment is released before the library is terminated.
Library::~Library()
{
    IIAPI_RELENVPARM re{};
    re.re_envHandle = env_;
    IIapi_releaseEnv(&re);
    IIAPI_TERMPARM tm{};
    IIapi_terminate(&tm);
}

Session::Session(const Library &lib, const std::string &target, int32_t connectTimeoutMs)
{
    IIAPI_SETCONPRMPARM sc{};
    // Passing the environment handle instead of a connection handle makes the call answer with a
    // new connection handle, which the connect below then uses. The decimal character is therefore
    // set before the connection opens.
    sc.sc_connHandle = lib.env();
    sc.sc_paramID = IIAPI_CP_DECIMAL_CHAR;
    sc.sc_paramValue = const_cast<char *>(".");
    IIapi_setConnectParam(&sc);
    Outcome o = finish(sc.sc_genParm);
    // conn_ stays null on this path, so connected() is false, connectOutcome() tells why, and the
    // destructor has nothing to disconnect.
    if (!o.ok()) {
        connect_ = o;
        return;
    }
    IIAPI_CONNPARM co{};
    co.co_target = const_cast<char *>(target.c_str());
    const char *user = std::getenv("PGUSER");
    co.co_username = user ? const_cast<char *>(user) : nullptr;
    co.co_timeout = connectTimeoutMs;
    co.co_connHandle = sc.sc_connHandle;
    co.co_type = IIAPI_CT_SQL;
    IIapi_connect(&co);
    connect_ = finish(co.co_genParm);
    if (connect_.ok()) {
        conn_ = co.co_connHandle;
        tran_ = co.co_tranHandle;
        sizeAdvise_ = co.co_sizeAdvise;
        apiLevel_ = co.co_apiLevel;
    }
}

Outcome Session::setTimeout(int32_t ms)
{
    IIAPI_SETCONPRMPARM sc{};
    sc.sc_connHandle = conn_;
    sc.sc_paramID = IIAPI_CP_TIMEOUT;
    // The library gets a pointer to this local, which stays valid because finish waits before the
    // function returns.
    II_LONG value = ms;
    sc.sc_paramValue = &value;
    IIapi_setConnectParam(&sc);
    return finish(sc.sc_genParm);
}

Session::~Session()
{
    if (!conn_)
        return;
    // An open transaction is ended before the disconnect. The outcomes are dropped, as a
    // destructor has nobody to return them to.
    if (tran_)
        rollback();
    IIAPI_DISCONNPARM dc{};
    dc.dc_connHandle = conn_;
    IIapi_disconnect(&dc);
    finish(dc.dc_genParm);
}

// A null tran_ asks for a new transaction; otherwise the statement joins the open one. Either way
// the handle that comes back becomes the session's, so callers need no separate begin.
Outcome Session::query(IIAPI_QUERYTYPE type, const std::string &text, bool parameters, II_PTR *stmt)
{
    IIAPI_QUERYPARM qy{};
    qy.qy_connHandle = conn_;
    qy.qy_queryType = type;
    qy.qy_queryText = const_cast<char *>(text.c_str());
    qy.qy_parameters = parameters ? TRUE : FALSE;
    qy.qy_tranHandle = tran_;
    IIapi_query(&qy);
    Outcome o = finish(qy.qy_genParm);
    *stmt = qy.qy_stmtHandle;
    // Takes the new handle only for statuses ordered before IIAPI_ST_NO_DATA. After a failure the
    // session keeps the transaction it had, which can still be rolled back.
    if (o.status < IIAPI_ST_NO_DATA)
        tran_ = qy.qy_tranHandle;
    return o;
}

Outcome Session::sendParams(II_PTR stmt, const std::vector<Param> &params)
{
    std::vector<IIAPI_DESCRIPTOR> descs;
    // The descriptors point into the names held by params, so params has to live until the request
    // below has finished.
    for (const auto &p : params)
        descs.push_back(descriptorOf(p));
    IIAPI_SETDESCRPARM sd{};
    sd.sd_stmtHandle = stmt;
    sd.sd_descriptorCount = static_cast<II_INT2>(descs.size());
    sd.sd_descriptor = descs.data();
    IIapi_setDescriptor(&sd);
    Outcome o = finish(sd.sd_genParm);
    if (!o.ok())
        return o;
    // Each round sends one group. For the types int, varchar, long varchar, int the calls carry
    // two values, then the segments of the long value, then the last value. Any failing call ends
    // the sending with its outcome.
    size_t i = 0;
    while (i < params.size()) {
        std::vector<IIAPI_DATAVALUE> values;
        if (isLongType(params[i].type) && !params[i].null) {
            const Param &p = params[i];
            size_t unit = p.type == IIAPI_LNVCH_TYPE ? 2 : 1;
            // Rounds the space behind the count down to whole characters: for UTF-16, a segment of
            // 2001 leaves 1999 bytes and uses 1998. A segment has to hold at least one character
            // besides the count, or a non-empty value would never advance.
            size_t room = (p.length - 2u) / unit * unit;
            size_t off = 0;
            std::string seg(p.length, '\0');
            // Runs at least once, so that an empty value still sends one segment with count 0.
            // With segments of 2000, a value of 5000 bytes goes as 1998, 1998 and 1004 bytes.
            do {
                size_t n = std::min(room, p.bytes.size() - off);
                // The count is in characters, not bytes: 1998 bytes of UTF-16 give 999.
                uint16_t count = static_cast<uint16_t>(n / unit);
                std::memcpy(seg.data(), &count, 2);
                std::memcpy(seg.data() + 2, p.bytes.data() + off, n);
                off += n;
                IIAPI_DATAVALUE dv{FALSE, static_cast<II_UINT2>(n + 2), seg.data()};
                IIAPI_PUTPARMPARM pp{};
                pp.pp_stmtHandle = stmt;
                pp.pp_parmCount = 1;
                pp.pp_parmData = &dv;
                // off has already moved past this segment, so the flag is true only while data
                // remains after it.
                pp.pp_moreSegments = off < p.bytes.size() ? TRUE : FALSE;
                IIapi_putParms(&pp);
                o = finish(pp.pp_genParm);
                if (!o.ok())
                    return o;
            } while (off < p.bytes.size());
            ++i;
            continue;
        }
        size_t j = i;
        if (isLongType(params[i].type)) {
            j = i + 1;  // a NULL long value goes alone
        } else {
            while (j < params.size() && !isLongType(params[j].type))
                ++j;
        }
        for (size_t k = i; k < j; ++k) {
            const Param &p = params[k];
            // The data values borrow the bytes of params and copy nothing.
            values.push_back(IIAPI_DATAVALUE{p.null ? TRUE : FALSE,
                                             static_cast<II_UINT2>(p.null ? 0 : p.bytes.size()),
                                             p.null ? nullptr : const_cast<char *>(p.bytes.data())});
        }
        IIAPI_PUTPARMPARM pp{};
        pp.pp_stmtHandle = stmt;
        pp.pp_parmCount = static_cast<II_INT2>(values.size());
        pp.pp_parmData = values.data();
        pp.pp_moreSegments = FALSE;
        IIapi_putParms(&pp);
        o = finish(pp.pp_genParm);
        if (!o.ok())
            return o;
        i = j;
    }
    return o;
}

// Clears *out first, so callers can pass an uninitialised block and still test gq_mask after a
// failed request.
Outcome Session::queryInfo(II_PTR stmt, IIAPI_GETQINFOPARM *out)
{
    *out = IIAPI_GETQINFOPARM{};
    out->gq_stmtHandle = stmt;
    IIapi_getQueryInfo(out);
    return finish(out->gq_genParm);
}

Outcome Session::close(II_PTR stmt)
{
    IIAPI_CLOSEPARM cl{};
    cl.cl_stmtHandle = stmt;
    IIapi_close(&cl);
    return finish(cl.cl_genParm);
}

Outcome Session::exec(const std::string &text, long *rowCount)
{
    return exec(text, {}, rowCount);
}

Outcome Session::exec(const std::string &text, const std::vector<Param> &params, long *rowCount)
{
    II_PTR stmt = nullptr;
    Outcome o = query(IIAPI_QT_QUERY, text, !params.empty(), &stmt);
    if (o.ok() && !params.empty())
        o = sendParams(stmt, params);
    if (o.ok()) {
        IIAPI_GETQINFOPARM gq;
        o = queryInfo(stmt, &gq);
        // -1 means that no row count was reported, whereas 0 is a reported count of no rows.
        // *rowCount stays untouched when the query or its parameters already failed.
        if (rowCount)
            *rowCount = (gq.gq_mask & IIAPI_GQ_ROW_COUNT) ? gq.gq_rowCount : -1;
    }
    // Closes the statement after a failure too. The outcome of the close is dropped, so that the
    // caller sees what the statement itself came to.
    if (stmt)
        close(stmt);
    return o;
}

Outcome Session::prepare(const std::string &name, const std::string &text,
                         std::vector<IIAPI_DESCRIPTOR> *descr, std::vector<std::string> *names)
{
    II_PTR stmt = nullptr;
    Outcome o = query(IIAPI_QT_QUERY, "prepare " + name + " into sqlda from " + text, false, &stmt);
    if (!o.ok())
        return o;
    IIAPI_GETDESCRPARM gd{};
    gd.gd_stmtHandle = stmt;
    IIapi_getDescriptor(&gd);
    o = finish(gd.gd_genParm);
    if (o.ok()) {
        // Copying a descriptor copies only its ds_columnName pointer; names receives strings of
        // its own.
        if (descr)
            descr->assign(gd.gd_descriptor, gd.gd_descriptor + gd.gd_descriptorCount);
        if (names) {
            names->clear();
            for (int i = 0; i < gd.gd_descriptorCount; ++i)
                names->push_back(gd.gd_descriptor[i].ds_columnName ? gd.gd_descriptor[i].ds_columnName : "");
        }
        // The descriptor alone does not finish the statement's account: the query info is read as
        // well, and a failure reported there becomes the result.
        IIAPI_GETQINFOPARM gq;
        Outcome q = queryInfo(stmt, &gq);
        if (!q.ok())
            o = q;
    }
    close(stmt);
    return o;
}

Outcome Session::execute(const std::string &name, const std::vector<Param> &params, long *rowCount)
{
    II_PTR stmt = nullptr;
    Outcome o = query(IIAPI_QT_EXEC, "execute " + name, !params.empty(), &stmt);
    if (o.ok() && !params.empty())
        o = sendParams(stmt, params);
    if (o.ok()) {
        IIAPI_GETQINFOPARM gq;
        o = queryInfo(stmt, &gq);
        if (rowCount)
            *rowCount = (gq.gq_mask & IIAPI_GQ_ROW_COUNT) ? gq.gq_rowCount : -1;
    }
    if (stmt) {
        // Unlike exec, a failing close is reported here, but only when nothing failed earlier, so
        // the first error wins.
        Outcome c = close(stmt);
        if (o.ok())
            o = c;
    }
    return o;
}

Rows Session::fetchAll(II_PTR stmt, int rowsPerCall, size_t maxRows)
{
    Rows out;
    IIAPI_GETDESCRPARM gd{};
    gd.gd_stmtHandle = stmt;
    IIapi_getDescriptor(&gd);
    out.outcome = finish(gd.gd_genParm);
    // No data at this point means that the statement has no result columns. That counts as success
    // with no rows, not as an error.
    if (out.outcome.status == IIAPI_ST_NO_DATA) {
        out.outcome = Outcome{};
        return out;
    }
    if (!out.outcome.ok())
        return out;
    out.descriptors.assign(gd.gd_descriptor, gd.gd_descriptor + gd.gd_descriptorCount);
    for (auto &d : out.descriptors)
        out.names.push_back(d.ds_columnName ? d.ds_columnName : "");
    int n = static_cast<int>(out.descriptors.size());
    bool hasLong = false;
    for (auto &d : out.descriptors)
        hasLong = hasLong || isLongType(d.ds_dataType);
    // The segments of a long value belong to one row, and the code below stores it in block[0], so
    // a long column forces one row per call.
    int perCall = hasLong ? 1 : std::max(1, rowsPerCall);
    for (;;) {
        // block collects the values as text and raw the unconverted short values. Both have a slot
        // for each column, so groups read in separate calls land in the same row.
        std::vector<Row> block(perCall, Row(n));
        std::vector<Row> raw(perCall, Row(n));
        // With no columns the loop over groups does not run, and the -1 then ends the outer loop.
        int returned = -1;
        int c = 0;
        // Each pass reads the next group of columns for the same rows. The types int, varchar,
        // long varchar, int are read as groups of two, one and one.
        while (c < n) {
            // Groups as the agent forms them: a long column alone, runs of others.
            int end = c;
            if (isLongType(out.descriptors[c].ds_dataType)) {
                end = c + 1;
            } else {
                while (end < n && !isLongType(out.descriptors[end].ds_dataType))
                    ++end;
            }
            int cols = end - c;
            std::vector<std::string> buffers(perCall * cols);
            std::vector<IIAPI_DATAVALUE> data(perCall * cols);
            for (int r = 0; r < perCall; ++r)
                for (int j = 0; j < cols; ++j) {
                    // Values lie row by row: with three columns, row 2 and column 1 is index 7.
                    // data points into these strings, so buffers must not be resized or changed
                    // until the values have been copied out.
                    buffers[r * cols + j].assign(out.descriptors[c + j].ds_length, '\0');
                    data[r * cols + j].dv_value = buffers[r * cols + j].data();
                }
            std::string longValue;
            bool longNull = false;
            // Runs once for a group of short columns and repeats for a long value while more
            // segments are announced.
            for (;;) {
                IIAPI_GETCOLPARM gc{};
                gc.gc_stmtHandle = stmt;
                gc.gc_rowCount = static_cast<II_INT2>(perCall);
                gc.gc_columnCount = static_cast<II_INT2>(cols);
                gc.gc_columnData = data.data();
                IIapi_getColumns(&gc);
                Outcome o = finish(gc.gc_genParm);
                if (o.status == IIAPI_ST_NO_DATA) {
                    // 0 ends the loops over groups and rows with the outcome still a success: this
                    // is the normal end of the result.
                    returned = 0;
                    break;
                }
                if (!o.ok()) {
                    // Rows of earlier calls stay in out next to the error; the block being read is
                    // dropped.
                    out.outcome = o;
                    return out;
                }
                // The last call may return fewer rows than were asked for, so only this many are
                // taken from the block.
                returned = gc.gc_rowsReturned;
                if (!isLongType(out.descriptors[c].ds_dataType))
                    break;
                if (data[0].dv_null) {
                    longNull = true;
                    break;
                }
                uint16_t count;
                std::memcpy(&count, data[0].dv_value, 2);
                // The count is in characters, so 999 units of UTF-16 stand for 1998 bytes.
                size_t bytes = out.descriptors[c].ds_dataType == IIAPI_LNVCH_TYPE ? count * 2u : count;
                longValue.append(static_cast<char *>(data[0].dv_value) + 2, bytes);
                if (!gc.gc_moreSegments)
                    break;
                ++out.segmentCalls;
            }
            if (returned <= 0)
                break;
            if (isLongType(out.descriptors[c].ds_dataType)) {
                if (longNull) {
                    block[0][c] = std::nullopt;
                } else if (out.descriptors[c].ds_dataType == IIAPI_LNVCH_TYPE) {
                    // Converted only once all segments are joined, since a surrogate pair may be
                    // split between two of them.
                    std::u16string units(longValue.size() / 2, u'\0');
                    std::memcpy(units.data(), longValue.data(), units.size() * 2);
                    block[0][c] = utf8(units);
                } else {
                    block[0][c] = longValue;
                }
            } else {
                for (int r = 0; r < returned; ++r)
                    for (int j = 0; j < cols; ++j) {
                        const IIAPI_DATAVALUE &v = data[r * cols + j];
                        block[r][c + j] = valueText(out.descriptors[c + j], v);
                        // A NULL leaves its raw slot empty, and so does a long column, which does
                        // not come this way.
                        if (!v.dv_null)
                            raw[r][c + j] = std::string(static_cast<const char *>(v.dv_value), v.dv_length);
                    }
            }
            c = end;
        }
        if (returned <= 0)
            break;
        for (int r = 0; r < returned; ++r) {
            out.rows.push_back(block[r]);
            out.bytes.push_back(raw[r]);
        }
        // Tested only between calls: with maxRows 150 and 100 rows a call, two full calls leave
        // 200 rows.
        if (out.rows.size() >= maxRows)
            break;
    }
    return out;
}

Rows Session::openAndFetch(const std::string &name, const std::vector<Param> &params, int rowsPerCall)
{
    II_PTR stmt = nullptr;
    Rows out;
    // The parameters flag is true even when params is empty, because the service parameter below
    // is sent in any case.
    out.outcome = query(IIAPI_QT_OPEN, name + " for readonly", true, &stmt);
    if (!out.outcome.ok())
        return out;
    // The service parameter goes first, ahead of the caller's values, and descriptors and values
    // both follow this order.
    std::vector<Param> all{serviceParam("CN" + name)};
    all.insert(all.end(), params.begin(), params.end());
    out.outcome = sendParams(stmt, all);
    if (out.outcome.ok())
        out = fetchAll(stmt, rowsPerCall);
    close(stmt);
    return out;
}

Rows Session::select(const std::string &text, const std::vector<Param> &params, int rowsPerCall)
{
    // Each select takes a new name, starting with ST1, so a statement that a test prepares as ST1
    // shares its name with the session's first select.
    std::string name = "ST" + std::to_string(++prepared_);
    Rows out;
    out.outcome = prepare(name, text);
    if (!out.outcome.ok())
        return out;
    return openAndFetch(name, params, rowsPerCall);
}

Rows Session::singleton(const std::string &text)
{
    II_PTR stmt = nullptr;
    Rows out;
    out.outcome = query(IIAPI_QT_SELECT_SINGLETON, text, false, &stmt);
    if (!out.outcome.ok())
        return out;
    out = fetchAll(stmt, 1);
    close(stmt);
    return out;
}

Outcome Session::commit()
{
    // Without an open transaction there is nothing to send, and the empty Outcome counts as
    // success.
    if (!tran_)
        return Outcome{};
    IIAPI_COMMITPARM cm{};
    cm.cm_tranHandle = tran_;
    IIapi_commit(&cm);
    Outcome o = finish(cm.cm_genParm);
    // On failure the handle is kept, so the transaction can still be rolled back.
    if (o.ok())
        tran_ = nullptr;
    return o;
}

Outcome Session::rollback()
{
    if (!tran_)
        return Outcome{};
    IIAPI_ROLLBACKPARM rb{};
    rb.rb_tranHandle = tran_;
    IIapi_rollback(&rb);
    Outcome o = finish(rb.rb_genParm);
    if (o.ok())
        tran_ = nullptr;
    return o;
}

// The statements run here as well as in the destructor, so a test starts without leftovers. They
// have to tolerate missing objects, as drop table if exists does.
Cleanup::Cleanup(const Library &lib, std::vector<std::string> statements)
    : lib_(lib), statements_(std::move(statements))
{
    Session s(lib_);
    for (const auto &st : statements_) {
        s.exec(st);
        s.commit();
    }
}

// Declare a Cleanup before the session that uses its objects. Destruction goes in reverse, so that
// session has rolled back and let go of its locks before the drops run here.
Cleanup::~Cleanup()
{
    Session s(lib_);
    for (const auto &st : statements_) {
        s.exec(st);
        s.commit();
    }
}

std::optional<std::string> convertToText(const IIAPI_DESCRIPTOR &d, const void *value, uint16_t length)
{
    IIAPI_CONVERTPARM cv{};
    cv.cv_srcDesc = d;
    cv.cv_srcValue = IIAPI_DATAVALUE{FALSE, length, const_cast<void *>(value)};
    char buf[64];
    cv.cv_dstDesc.ds_dataType = IIAPI_CHA_TYPE;
    cv.cv_dstDesc.ds_length = sizeof buf;
    cv.cv_dstValue.dv_value = buf;
    IIapi_convertData(&cv);
    // The failure comes back as text instead of nullopt, so a comparison shows it and it cannot be
    // taken for a NULL.
    if (cv.cv_status != IIAPI_ST_SUCCESS)
        return "(convert status " + std::to_string(cv.cv_status) + ")";
    // The result is not treated as a C string: dv_length says how much of buf is filled, and the
    // padding blanks are then removed.
    std::string s(buf, cv.cv_dstValue.dv_length);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The length picks the C++ type within a data type, and memcpy reads the number because the buffer
// need not be aligned for it.
std::optional<std::string> valueText(const IIAPI_DESCRIPTOR &d, const IIAPI_DATAVALUE &v)
{
    if (v.dv_null)
        return std::nullopt;
    const char *p = static_cast<const char *>(v.dv_value);
    switch (d.ds_dataType) {
    case IIAPI_INT_TYPE:
        // The cast keeps the sign whatever the platform's plain char is: byte 0xFF gives "-1".
        if (v.dv_length == 1)
            return std::to_string(static_cast<int8_t>(p[0]));
        if (v.dv_length == 2) {
            int16_t x;
            std::memcpy(&x, p, 2);
            return std::to_string(x);
        }
        if (v.dv_length == 4) {
            int32_t x;
            std::memcpy(&x, p, 4);
            return std::to_string(x);
        }
        {
            int64_t x;
            std::memcpy(&x, p, 8);
            return std::to_string(x);
        }
    case IIAPI_FLT_TYPE: {
        double x;
        if (v.dv_length == 4) {
            float f;
            std::memcpy(&f, p, 4);
            x = f;
        } else {
            std::memcpy(&x, p, 8);
        }
        // The stream's default precision keeps six significant digits, so 3.14159265 reads
        // "3.14159" and 1234567 reads "1.23457e+06". Expected values have to be written that way.
        std::ostringstream os;
        os << x;
        return os.str();
    }
    case IIAPI_BOOL_TYPE:
        return std::string(p[0] ? "1" : "0");
    case IIAPI_CHA_TYPE:
    case IIAPI_BYTE_TYPE:
        return std::string(p, v.dv_length);
    case IIAPI_VCH_TYPE:
    case IIAPI_VBYTE_TYPE: {
        uint16_t n;
        // The count in front decides the length; whatever the buffer holds after it is left out.
        std::memcpy(&n, p, 2);
        return std::string(p + 2, n);
    }
    case IIAPI_NCHA_TYPE:
    case IIAPI_NVCH_TYPE: {
        IIAPI_CONVERTPARM cv{};
        cv.cv_srcDesc = d;
        cv.cv_srcValue = v;
        // Leaves four bytes for each byte declared, and two for the count: a ds_length of 20 gives
        // 82. Ten UTF-16 units need at most 30 bytes of UTF-8, so the text fits.
        std::string buf(4 * d.ds_length + 2, '\0');
        cv.cv_dstDesc.ds_dataType = IIAPI_VCH_TYPE;
        cv.cv_dstDesc.ds_length = static_cast<uint16_t>(buf.size());
        cv.cv_dstValue.dv_value = buf.data();
        IIapi_convertData(&cv);
        if (cv.cv_status != IIAPI_ST_SUCCESS)
            return std::string("(convert failed)");
        uint16_t n;
        std::memcpy(&n, buf.data(), 2);
        return buf.substr(2, n);
    }
    default:
        return convertToText(d, v.dv_value, v.dv_length);
    }
}

}  // namespace iitest
