// Agent information and options: DRV_GetInfo, DRV_SetInfo and GetOpTable.
//
// Both information slots are addressed by an information code: bits 28-31
// the handle class (1 server, 2 connection, 3 statement), bits 24-27 the
// value kind (1 text, 2 32-bit integer), bits 16-23 the group (1 driver
// item, 3 option, 4 SQLGetInfo item) and bits 0-15 the item.  The answers
// come from constant tables and from the connection or statement; the
// layers above learn from them what the agent can do (the capability mask)
// and negotiate cursor types and concurrency against them.
#pragma once

#include "shared/optable.h"

#include <array>
#include <cstdint>

struct AgentConn;
struct SCS_CURSOR;

namespace info {

constexpr uint32_t ClassOf(uint32_t code) { return code >> 28; }
constexpr uint32_t KindOf(uint32_t code) { return (code >> 24) & 0xF; }
constexpr uint32_t GroupOf(uint32_t code) { return (code >> 16) & 0xFF; }
constexpr uint32_t ItemOf(uint32_t code) { return code & 0xFFFF; }

inline constexpr uint32_t kClassServer = 1;
inline constexpr uint32_t kClassConn = 2;
inline constexpr uint32_t kClassStmt = 3;
inline constexpr uint32_t kKindText = 1;
inline constexpr uint32_t kKindInt = 2;
inline constexpr uint32_t kGroupDriver = 1;
inline constexpr uint32_t kGroupOption = 3;
inline constexpr uint32_t kGroupGetInfo = 4;

}  // namespace info

// The statement option by which the layer above reports whether the
// output values of a procedure call reached the application (1) or not (0),
// which ends a call that autocommit holds (transaction.h).
inline constexpr uint32_t kOptionOutputsDelivered = 1056;
// The statement option by which the layer above reports that the call
// during which it passed a cancel down has ended (AgentStmtCallEnded).
inline constexpr uint32_t kOptionCallEnded = 1057;
// The statement option by which the layer above asks, after a prepare, that
// the SELECT just prepared run as one request that returns its whole result
// (a select loop) rather than as a cursor read in batches: for statements
// whose result is small by construction, such as a lookup by a list of
// keys, where a cursor's further requests cost more than its rows.  Every
// prepare clears it.
inline constexpr uint32_t kOptionWholeResult = 1058;
// The statement option by which the layer above tells, before a prepare,
// that the statement it prepares is executed at once and nothing asks for
// its description in between: a SELECT without parameter markers is then
// described by the result of its execute instead of by a request of its
// own.  The value kDirectTypedParams says more: the layer gives every
// parameter's type itself (DRV_SetParamTypes), so that a SELECT with markers
// goes the same way.  The next prepare takes it.
inline constexpr uint32_t kOptionDirectExecute = 1059;
inline constexpr uint32_t kDirectTypedParams = 2;
// The statement option by which the layer above tells that the SQL it
// passes (the texts it prepares, the names of its catalog look-ups) is the
// server's text, UTF-8, made of names as the server gave them, rather than
// the application's narrow text: where the ANSI driver's narrow text is a
// code page, such text then goes to the server as it stands.  It holds
// until set to 0; what is prepared under it keeps it for its later sends.
inline constexpr uint32_t kOptionServerText = 1060;

// Capability-mask bits the agent reports (besides 0x100, autocommit, which
// depends on the connection).
inline constexpr uint32_t kAgentCapabilities = 0x349F;
inline constexpr uint32_t kAgentCapAutocommit = 0x100;

// The table of conversions that GetOpTable hands out with type 1.
inline constexpr std::array<TypeConvRow, 8> kTypeConversions{{
    {1, 32767, 0x2A31EC},   // SQL_C_CHAR
    {5, 0, 0x2821EC},       // SQL_C_SHORT
    {4, 0, 0x2821EC},       // SQL_C_LONG
    {7, 0, 0x2821EC},       // SQL_C_FLOAT
    {8, 0, 0x2821EC},       // SQL_C_DOUBLE
    {9, 0, 0x282200},       // SQL_C_DATE
    {-2, 65533, 0x2A3000},  // SQL_C_BINARY
    {11, 0, 0x282800},      // SQL_C_TIMESTAMP
}};

// DRV_GetInfo (slot 0): 1 (IM001) for a code the agent does not answer, 21
// for a handle its class's table does not hold.
uint32_t ING_GetInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size, uint16_t *length);
// DRV_SetInfo (slot 1): 75 when the value was changed, 43 when refused.
uint32_t ING_SetInfo(uint32_t handle, uint32_t code, const void *value);
// GetOpTable (slot 23): the table of conversions for a holder of type 1.
uint32_t ING_GetOpTable(uint32_t conn, OpTableRef *ref);

// The capability mask of a connection; reading it marks the connection as
// one whose upper layers know about dynamic and mixed cursors.
uint32_t AgentCapabilities(AgentConn *conn);

// Brings a requested cursor type (option 6) or concurrency (option 7) to a
// value the layer below supports, walking the option's fallback list: 0 when
// the value stays, 75 when another was chosen (stored in *value), 43 when
// none fits.
uint32_t NegotiateCursorOption(const SCS_CURSOR *block, uint32_t option, int32_t *value);
