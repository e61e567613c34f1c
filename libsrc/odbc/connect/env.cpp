/*
 * Keeps the process-wide list of environment objects and carries each one from allocation through
 * open and close to release. EnvrAlloc links a new object at the front, EnvrOpen and EnvrClose
 * switch it between the allocated and open states, and EnvrFree unlinks and deletes it. The list
 * head and the counter are plain globals, so callers must serialise these calls. The attribute
 * functions work on the fields of one environment and answer SQL_SUCCESS on every path.
 */
#include "odbc/connect/env.h"

#include "odbc/connect/conn.h"

#include <new>

namespace {

// An environment attribute the driver answers with a constant 2 and does not
// otherwise use.
constexpr SQLINTEGER kEnvAttrConstant = 1056;

Envr *g_firstEnv = nullptr;
uint32_t g_envCounter = 0;

}  // namespace

Envr *EnvrFirst() { return g_firstEnv; }

Envr *EnvrAlloc()
{
    auto *env = new (std::nothrow) Envr{};
    if (!env)
        return nullptr;
    env->ev_number = ++g_envCounter;
    env->ev_next = g_firstEnv;
    g_firstEnv = env;
    return env;
}

void EnvrOpen(Envr *env)
{
    if (env->ev_state == kEnvAllocated)
        env->ev_state = kEnvOpen;
}

uint32_t EnvrClose(Envr *env)
{
    if (env->ev_state != kEnvOpen)
        return 0;
    uint32_t failed = 0;
    Conn *conn = env->ev_connections;
    while (conn) {
        // Releasing a connection unlinks it from the environment.
        Conn *next = conn->cn_next;
        // A failed close does not stop the loop: the remaining connections are still tried, and
        // after several failures the code of the last one is kept. ConnFree runs only after a
        // close that returned 0.
        if (uint32_t rc = ConnClose(conn))
            failed = rc;
        else
            ConnFree(conn);
        conn = next;
    }
    if (failed) {
        env->ev_error = failed;
        return failed;
    }
    env->ev_state = kEnvAllocated;
    return 0;
}

// Does not look at ev_connections, so the connections have to be gone before, through EnvrClose.
void EnvrFree(Envr *env)
{
    // Walking the links instead of the objects lets one assignment unlink the head as well as an
    // inner entry.
    for (Envr **p = &g_firstEnv; *p; p = &(*p)->ev_next) {
        if (*p == env) {
            *p = env->ev_next;
            break;
        }
    }
    DiagMessageListFree(env->ev_messages);
    env->ev_messages = nullptr;
    env->ev_tag = kTagFreed;
    env->ev_state = kEnvFreed;
    HandleTableRemove(&EnvTable(), static_cast<HandleId>(env->ev_handle));
    delete env;
}

char *EnvrPopMessage(Envr *env, uint32_t *native) { return DiagMessagePop(env->ev_messages, native); }

void EnvrPostMessage(Envr *env, const char *text, uint32_t native)
{
    DiagMessagePost(env->ev_messages, text, native);
}

SQLRETURN SetEnvAttrImpl(Envr *env, SetEnvAttrArgs &a)
{
    // The value is the low 32 bits of the pointer-sized argument.
    const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(a.value));
    switch (a.attribute) {
    case SQL_ATTR_ODBC_VERSION:
        // Another value leaves the old setting in place, and the caller still gets SQL_SUCCESS.
        if (value == 2 || value == 3)
            env->ev_odbcVersion = static_cast<uint32_t>(value);
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        if (value >= 0 && value <= 2)
            env->ev_pooling = static_cast<uint32_t>(value);
        break;
    case SQL_ATTR_CP_MATCH:
        if (value == 0 || value == 1)
            env->ev_cpMatch = static_cast<uint32_t>(value);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        if (value == 0 || value == 1)
            env->ev_outputNts = static_cast<uint32_t>(value);
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

SQLRETURN GetEnvAttrImpl(Envr *env, GetEnvAttrArgs &a)
{
    if (!a.value)
        return SQL_SUCCESS;
    auto *out = static_cast<SQLINTEGER *>(a.value);
    switch (a.attribute) {
    case SQL_ATTR_ODBC_VERSION:
        *out = static_cast<SQLINTEGER>(env->ev_odbcVersion);
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        *out = static_cast<SQLINTEGER>(env->ev_pooling);
        break;
    case SQL_ATTR_CP_MATCH:
        *out = static_cast<SQLINTEGER>(env->ev_cpMatch);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        *out = env->ev_outputNts ? 1 : 0;
        break;
    case kEnvAttrConstant:
        *out = 2;
        break;
    // For an attribute not listed here the caller's variable stays unwritten.
    default:
        break;
    }
    return SQL_SUCCESS;
}
