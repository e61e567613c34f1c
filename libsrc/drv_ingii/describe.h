// Column and parameter descriptions handed to the layers above.
//
// ING_Prepare leaves a statement's result and parameter descriptions in its
// `ColumnInfo` arrays; the describe slots hand out copies, which the caller
// owns and frees with ColumnInfoFree.  The extended describe adds a list of
// column attributes (type names, quoting affixes, case sensitivity and the
// attributes the cursor library computes).  Ingres cannot describe parameter
// markers, so SQLDescribeParam is emulated by preparing probe queries that
// the cursor library's parameter describer writes and taking their result
// columns as the parameters' descriptions.
#pragma once

#include <cstdint>

struct AgentStmt;
struct ColumnInfo;
struct Dataset;
struct SCS_CURSOR;
struct TypedValue;

// The probe queries that describe a statement's parameter markers, as the
// cursor library's describer wrote them (scrs/scs_describe.h, SCS_PARAMDESC,
// says what each member holds).  Borrowed for the call they are handed to.
struct ParamProbes {
    char *const *probes;
    int32_t probeCount;
    uint32_t described;
    const char *markers;
    const char *targets;
};
using ParamProbeRun = uint32_t (*)(void *arg, const ParamProbes &probes);

// What the agent asks of the cursor library when it describes a statement.
// The library, a layer above the agent, registers it when the library is
// loaded; without it parameters keep their prepared descriptions and columns
// get no base names.
struct AgentStatementAnalyser {
    // Analyses `sql` into probe queries (`defaultType` the select-list text
    // of a parameter that nothing describes) and, when that succeeded, hands
    // them to `run`: `run`'s result; the analysis's code when it failed.
    uint32_t (*describeParams)(const char *sql, const char *defaultType, ParamProbeRun run, void *arg);
    // A result column's base names and the attributes the library computes
    // (SCS_GetColAttrs).
    uint32_t (*columnAttributes)(SCS_CURSOR *cursor, uint32_t column, ColumnInfo *col, uint16_t mask,
                                 uint16_t stride, uint16_t attrCount, TypedValue *attrs);
};
void AgentSetStatementAnalyser(const AgentStatementAnalyser *analyser);

// DRV_DescribeCols (slot 15): the visible result columns (without the
// columns an ORDER BY rewrite appended); for a procedure call without
// result columns, while the connection's procedure-parameter switch is off,
// the procedure's parameter descriptions.  Both outputs are optional.
uint32_t ING_DescribeCols(uint32_t stmt, uint16_t *count, ColumnInfo **cols);
// The answer to information code 0x32010001: the serial under which the
// columns DRV_DescribeCols would give out now went out last, when they
// equal those given out last; the statement's current serial otherwise.
uint32_t AgentStmtDescribeSerial(const AgentStmt &stmt);
// DRV_DescribeParams (slot 16): the parameter-marker descriptions.
uint32_t ING_DescribeParams(uint32_t stmt, uint16_t *count, ColumnInfo **params);
// DRV_DescribeColsEx (slot 51): DRV_DescribeCols and the attribute list.
uint32_t ING_DescribeColsEx(uint32_t stmt, uint16_t *count, uint16_t *attrCount, ColumnInfo **cols,
                            TypedValue **attrs);
// DRV_SetParams (slot 12): the statement takes the parameter rows over and
// gets one empty conversion buffer per parameter column.
uint32_t ING_SetParams(uint32_t stmt, Dataset *params);
// ING_SetParams of a statement found already (by a layer above).
uint32_t AgentSetParams(AgentStmt *stmt, Dataset *params);

// Describes the statement's parameters by probe queries, once per prepare.
// 22 before a prepare; 0 without change after an execute; a probe's error
// otherwise (the parameters described so far keep their descriptions).
uint32_t _describe_params_by_probe(AgentStmt *stmt);

// The Ingres type name of a described column ("" for types without one).
const char *_ingres_type_name(int16_t ingresType, int32_t sqlType);
// Texts written before and after a value of the type in SQL.
struct QuoteAffix {
    const char *prefix;
    const char *suffix;
};
QuoteAffix _quote_affix(int16_t ingresType);
