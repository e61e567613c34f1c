// Test support for iilibapi: a library initialisation per test, sessions on
// the test server, statements run through the OpenAPI calls the way the agent
// makes them, and the values of result rows as text.
//
// The server's location comes from the environment that scripts/dbserver env
// prints (PGHOST, PGPORT, PGUSER, PGDATABASE); when PGHOST is not set, the
// tests read it from that script themselves.  No server is a test failure.
#pragma once

#include "openapi/iiapi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iitest {

// Outcome of a request: its status and its messages.
struct Outcome {
    IIAPI_STATUS status = IIAPI_ST_SUCCESS;
    std::string sqlstate;  // of the first message
    std::string message;   // every message, joined
    int32_t native = 0;

    bool ok() const { return status == IIAPI_ST_SUCCESS; }
};
std::ostream &operator<<(std::ostream &os, const Outcome &o);

// Completes a request's block: status, and the messages of its error handle.
Outcome finish(const IIAPI_GENPARM &gp);

std::string testDatabase();
// A name unique to this process for a test's own objects: prefix_<pid>.
std::string uniqueName(const std::string &prefix);

// One parameter value in the Ingres form, with its descriptor.
struct Param {
    IIAPI_DT_ID type = IIAPI_CHA_TYPE;
    uint16_t length = 0;  // descriptor length (for long types: the segment length)
    int16_t precision = 0, scale = 0;
    int16_t columnType = IIAPI_COL_QPARM;
    std::string name;     // procedure parameter name
    bool null = false;
    std::string bytes;    // the value (long values: the whole data, sent in segments)
};

Param intParam(int32_t v);
Param int8Param(int64_t v);
Param fltParam(double v);
Param chaParam(const std::string &text);
Param vchParam(const std::string &text);
Param boolParam(bool v);
Param byteParam(const std::string &bytes);
Param ncharParam(const std::u16string &text);
Param longVarcharParam(const std::string &text, uint16_t segment = 2000);
Param longByteParam(const std::string &bytes, uint16_t segment = 2000);
Param longNvarcharParam(const std::u16string &text, uint16_t segment = 2000);
Param nullParam(IIAPI_DT_ID type = IIAPI_CHA_TYPE, uint16_t length = 1);
Param serviceParam(const std::string &text);

// A result value as text: numbers in decimal, character data as UTF-8, bytes
// as they are, opaque types through IIapi_convertData; NULL is nullopt.
using Row = std::vector<std::optional<std::string>>;

struct Rows {
    Outcome outcome;
    std::vector<IIAPI_DESCRIPTOR> descriptors;
    std::vector<std::string> names;
    std::vector<Row> rows;
    std::vector<Row> bytes;  // the short values as they came, in their Ingres forms
    int segmentCalls = 0;  // getColumns calls that returned a segment with more to come
};

class Library {
public:
    Library();
    ~Library();
    II_PTR env() const { return env_; }

private:
    II_PTR env_ = nullptr;
};

class Session {
public:
    // Connects to target; connectTimeoutMs is the connect's co_timeout.
    explicit Session(const Library &lib, const std::string &target = testDatabase(),
                     int32_t connectTimeoutMs = -1);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool connected() const { return conn_ != nullptr; }
    const Outcome &connectOutcome() const { return connect_; }
    II_PTR conn() const { return conn_; }
    II_PTR &tran() { return tran_; }
    int32_t sizeAdvise() const { return sizeAdvise_; }
    int32_t apiLevel() const { return apiLevel_; }

    // Starts a query; the statement handle goes to *stmt (NULL on failure).
    Outcome query(IIAPI_QUERYTYPE type, const std::string &text, bool parameters, II_PTR *stmt);
    // Sends descriptors and values of params the way the agent does: the
    // service parameters and every run of short values in one call each, a
    // long value alone in segments.
    Outcome sendParams(II_PTR stmt, const std::vector<Param> &params);
    Outcome queryInfo(II_PTR stmt, IIAPI_GETQINFOPARM *out);
    Outcome close(II_PTR stmt);

    // Runs a statement (QT_QUERY, or QT_EXEC with parameters) and closes it.
    Outcome exec(const std::string &text, long *rowCount = nullptr);
    Outcome exec(const std::string &text, const std::vector<Param> &params, long *rowCount = nullptr);

    // Prepares text under name; the descriptors of its result go to *descr.
    Outcome prepare(const std::string &name, const std::string &text,
                    std::vector<IIAPI_DESCRIPTOR> *descr = nullptr, std::vector<std::string> *names = nullptr);
    // execute NAME with parameters.
    Outcome execute(const std::string &name, const std::vector<Param> &params, long *rowCount = nullptr);

    // Opens a cursor on a prepared statement and reads every row, rowsPerCall
    // at a time (1 when the result has a long column).
    Rows openAndFetch(const std::string &name, const std::vector<Param> &params, int rowsPerCall = 100);
    // Prepares and opens text, then reads every row.
    Rows select(const std::string &text, const std::vector<Param> &params = {}, int rowsPerCall = 100);
    // A singleton select.
    Rows singleton(const std::string &text);

    // Reads the rows of a started query (or the first maxRows of them, and
    // perhaps a few more: the rows of the last call).
    Rows fetchAll(II_PTR stmt, int rowsPerCall, size_t maxRows = SIZE_MAX);

    Outcome commit();
    Outcome rollback();
    // IIAPI_CP_TIMEOUT on the open connection.
    Outcome setTimeout(int32_t ms);

private:
    II_PTR conn_ = nullptr;
    II_PTR tran_ = nullptr;
    int32_t sizeAdvise_ = 0;
    int32_t apiLevel_ = 0;
    Outcome connect_;
    int prepared_ = 0;
};

// Text of one value; NULL gives nullopt.
std::optional<std::string> valueText(const IIAPI_DESCRIPTOR &d, const IIAPI_DATAVALUE &v);

// Runs an OpenAPI value conversion into text (CHA of 64 bytes, trimmed).
std::optional<std::string> convertToText(const IIAPI_DESCRIPTOR &d, const void *value, uint16_t length);

std::string utf8(const std::u16string &s);

// Runs its statements (each committed on its own, failures ignored) on a
// session of its own when it goes out of scope: the drops that leave nothing
// of a test behind, whatever way the test ended.
class Cleanup {
public:
    Cleanup(const Library &lib, std::vector<std::string> statements);
    ~Cleanup();

private:
    const Library &lib_;
    std::vector<std::string> statements_;
};

}  // namespace iitest
