// What the agent asks of the cursor library when it describes a statement:
// the parameter describer (probe queries whose result columns describe a
// statement's parameter markers) and the lookup of a result column's base
// names and extended attributes.
//
// The statement analysis behind both is not in this library yet: the
// describer analyses every statement into no probes, and the column lookup
// finds no select list, so the agent's own descriptions stand.
#pragma once

#include <cstdint>

struct ColumnInfo;
struct SCS_CURSOR;
struct TypedValue;

// A parameter-describer context.  The caller owns it; one thread at a time.
struct SCS_PARAMDESC {
    char *text;            // the analysed statement (owned), leading blanks removed
    int32_t kind;          // statement kind; -1 before any analysis
    uint16_t flags;
    char **probes;         // owned probe queries
    int32_t probeCount;
    uint32_t described;    // parameter positions the probes describe
    char *markers;         // '?' per probe column standing for a parameter, or NULL
    const char *defaultType;  // select-list text of an undescribed parameter (not owned)
};

// Empties the context and keeps the default type text.
void SCS_ParamDescInit(SCS_PARAMDESC *ctx, const char *defaultType);
// Frees what the context holds; it stays ready for another analysis.
void SCS_ParamDescFree(SCS_PARAMDESC *ctx);
// Analyses `sql` into probe queries: 0, 68 (the statement does not parse),
// 15 (a shape the walk cannot handle), 16 (memory).
uint32_t SCS_ParamDescAnalyse(SCS_PARAMDESC *ctx, const char *sql);

// Fills base names (mask bits 1 column, 2 table, 4 schema, 8 catalog) of
// `col` and the placeholder attributes -1053 and -1055 of `attrs` (from entry
// `column`, every `stride` entries, `attrCount` of them) for result column
// `column` (from 1) of the cursor's select list.  Always 0.
uint32_t SCS_GetColAttrs(SCS_CURSOR *cursor, uint32_t column, ColumnInfo *col, uint16_t mask,
                         uint16_t stride, uint16_t attrCount, TypedValue *attrs);
