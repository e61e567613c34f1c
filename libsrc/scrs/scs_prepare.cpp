// The analysis behind prepare: which cursor a statement gets.  Until the
// analysis is built every statement runs as the agent prepared it.
#include "scrs/scs_object.h"

#include "scrs/da_array.h"
#include "scrs/ks_keys.h"
#include "scrs/scr_analysis.h"

uint32_t scs_p_PrepareCursor(ScsObject *object, const char *sql)
{
    scs_p_AnalysisReset(object);
    object->stmtText = sql ? sql : "";
    return kScsOk;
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
    object->appTypes.clear();
    object->cursorTypes.clear();
}

uint32_t scs_p_ChangeCursorType(ScsObject *) { return kScsNotCapable; }
