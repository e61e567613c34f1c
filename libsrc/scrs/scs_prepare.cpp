// The analysis behind prepare: which cursor a statement gets.  For now a
// scrollable SELECT is analysed and served as a static read-only cursor;
// every other statement runs as the agent prepared it.
#include "scrs/scs_object.h"

#include "drv_ingii/optable.h"
#include "scrs/da_array.h"
#include "scrs/ks_keys.h"
#include "scrs/scr_analysis.h"

#include <sqlext.h>

uint32_t scs_p_PrepareCursor(ScsObject *object, const char *sql)
{
    scs_p_AnalysisReset(object);
    SCS_CURSOR &c = *object->cursor;
    if (c.cursorType == SQL_CURSOR_FORWARD_ONLY)
        return kScsOk;
    object->stmtText = sql ? sql : "";
    object->updFlags = kScsNotSelect;
    if (SCR_AnalyseSQL(&object->info[0], object->stmtText.c_str(), 0, 0) == kScsOk &&
        object->info[0].kind == SCR_KIND_SELECT)
        object->updFlags = object->info[0].flags;
    return scs_p_ChangeCursorType(object);
}

void scs_p_AnalysisReset(ScsObject *object)
{
    object->stmtText.clear();
    for (SCR_INFO &info : object->info) {
        SCR_InfoFree(&info);
        SCR_InfoInit(&info);
    }
    DA_Destroy(&object->tables, SCR_TblRefFree);
    DA_Destroy(&object->tableColumns, nullptr);
    DA_Destroy(&object->orderBy, nullptr);
    DA_Destroy(&object->selectList, nullptr);
    object->cursorTypes.clear();
}

uint32_t scs_p_ChangeCursorType(ScsObject *object)
{
    SCS_CURSOR &c = *object->cursor;
    c.savedCursorType = c.cursorType;
    c.savedConcurrency = c.concurrency;
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC) {
        const uint32_t value = SQL_CURSOR_STATIC;
        if (OpCall<OpSlot::DRV_SetInfo>(*object->lower, object->stmtHandle, 0x32030006, &value) != kScsOk)
            return kScsNotCapable;
        c.flags |= kCursorDowngraded;
    }
    if (c.concurrency != SQL_CONCUR_READ_ONLY) {
        const uint32_t value = SQL_CONCUR_READ_ONLY;
        if (OpCall<OpSlot::DRV_SetInfo>(*object->lower, object->stmtHandle, 0x32030007, &value) != kScsOk)
            return kScsNotCapable;
        c.flags |= kCursorDowngraded;
    }
    return kScsOk;
}
