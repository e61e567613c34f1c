// What the agent asks of the cursor library when it describes a statement:
// the parameter describer (probe queries whose result columns describe a
// statement's parameter markers) and the lookup of a result column's base
// names and extended attributes.
//
// Ingres cannot describe the markers of a prepared statement, so the
// describer finds, for each marker whose type the statement tells, the
// expression it stands against (the other side of a comparison, the tested
// operand of BETWEEN, LIKE or IN, the target column of an assignment or an
// INSERT value) and writes "SELECT <expressions> FROM <tables> WHERE 1=0 ",
// which the agent prepares to read the types of its result columns.  Probes
// are put together from the texts of regenerated parse-tree nodes, each a
// complete expression or table reference, so nothing of the application's
// text can change the probe's shape.
#pragma once

#include "scrs/sql/scr_analysis.h"

#include <cstdint>

struct ColumnInfo;
struct SCS_CURSOR;
struct TypedValue;

// A parameter-describer context.  The caller owns it; one thread at a time.
struct SCS_PARAMDESC {
    SCR_INFO info;         // the analysed statement and its tree
    char **probes;         // owned probe queries
    int32_t probeCount;
    uint32_t described;    // parameter positions the probes describe
    char *markers;         // INSERT ... VALUES without a column list: one
                           // character per value, '?' where it holds a marker
    char *targets;         // one character per probe column: 'T' where the
                           // marker is a value for a column (assigned or
                           // inserted), which then allows NULL only as that
                           // column does; '-' where any value may be NULL;
                           // 'U' where nothing describes the marker (its
                           // column is the default type's).  NULL without probes
    const char *defaultType;  // select-list text of an undescribed parameter (not owned)
};

// Empties the context and keeps the default type text.
void SCS_ParamDescInit(SCS_PARAMDESC *ctx, const char *defaultType);
// Frees what the context holds; it stays ready for another analysis.
void SCS_ParamDescFree(SCS_PARAMDESC *ctx);
// Analyses `sql` into probe queries: 0, 68 (the statement does not parse),
// 15 (a shape the walk cannot handle), 16 (memory).  A statement other than
// SELECT, INSERT, searched or positioned UPDATE and searched DELETE gives 0
// and no probe.
uint32_t SCS_ParamDescAnalyse(SCS_PARAMDESC *ctx, const char *sql);

// Fills base names (mask bits 1 column, 2 table, 4 schema, 8 catalog) of
// `col` and the placeholder attributes -1053 and -1055 of `attrs` (from entry
// `column`, every `stride` entries, `attrCount` of them) for result column
// `column` (from 1) of the cursor's select list, and -SQL_COLUMN_UPDATABLE
// and -SQL_COLUMN_AUTO_INCREMENT of a column the server writes itself (also
// for a cursor that changes rows without a completed select list).  Always 0.
uint32_t SCS_GetColAttrs(SCS_CURSOR *cursor, uint32_t column, ColumnInfo *col, uint16_t mask,
                         uint16_t stride, uint16_t attrCount, TypedValue *attrs);
