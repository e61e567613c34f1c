// The agent's base operation table and the routine that stacks the layers.
#include "shared/optable.h"

#include "shared/layers.h"

#include "drv_ingii/catalog/catalog.h"
#include "drv_ingii/catalog/typeinfo.h"
#include "drv_ingii/connection.h"
#include "drv_ingii/describe.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/execute.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/info.h"
#include "drv_ingii/sql/escapes.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "drv_ingii/xa/xa.h"

namespace {

// The agent's slots.  A slot the agent does not implement holds nullptr and
// is never called through `OpCall`.
OpTable MakeBaseTable()
{
    // Each line below names its slot as a template argument, so the order of the lines carries no
    // meaning and need not follow the slot numbers.
    OpTable t;
    OpSet<OpSlot::DRV_GetInfo>(t, ING_GetInfo);
    OpSet<OpSlot::DRV_SetInfo>(t, ING_SetInfo);
    OpSet<OpSlot::DRV_GetErrors>(t, ING_GetErrors);
    OpSet<OpSlot::DRV_AllocServer>(t, ING_AllocServer);
    OpSet<OpSlot::DRV_FreeServer>(t, ING_FreeServer);
    OpSet<OpSlot::DRV_Connect>(t, ING_Connect);
    OpSet<OpSlot::DRV_Disconnect>(t, ING_Disconnect);
    OpSet<OpSlot::DRV_AllocStmt>(t, ING_AllocStmt);
    OpSet<OpSlot::DRV_FreeStmt>(t, ING_FreeStmt);
    OpSet<OpSlot::DRV_GetCursorName>(t, ING_GetCursorName);
    OpSet<OpSlot::DRV_SetCursorName>(t, ING_SetCursorName);
    OpSet<OpSlot::DRV_Prepare>(t, ING_Prepare);
    OpSet<OpSlot::DRV_Execute>(t, ING_Execute);
    OpSet<OpSlot::DRV_Unused14>(t, ING_Unused14);
    OpSet<OpSlot::DRV_SetParamTypes>(t, ING_SetParamTypes);
    OpSet<OpSlot::DRV_Fetch>(t, ING_Fetch);
    OpSet<OpSlot::DRV_MoreResults>(t, ING_MoreResults);
    OpSet<OpSlot::DRV_Execute2>(t, ING_Execute2);
    OpSet<OpSlot::DRV_NativeSql>(t, ING_NativeSql);
    OpSet<OpSlot::DRV_CloseCursor>(t, ING_CloseCursor);
    OpSet<OpSlot::DRV_Commit>(t, ING_Commit);
    OpSet<OpSlot::DRV_Rollback>(t, ING_Rollback);
    // This entry answers with the table of type conversions (info.h), not with the operation table
    // being filled here; that one is handed out by AgentGetOpTableRef.
    OpSet<OpSlot::GetOpTable>(t, ING_GetOpTable);
    OpSet<OpSlot::DRV_DDColumnPrivileges>(t, ING_DDColumnPrivileges);
    OpSet<OpSlot::DRV_DDColumns>(t, ING_DDColumns);
    OpSet<OpSlot::DRV_DDForeignKeys>(t, ING_DDForeignKeys);
    OpSet<OpSlot::DRV_DDPrimaryKeys>(t, ING_DDPrimaryKeys);
    OpSet<OpSlot::DRV_DDProcedureColumns>(t, ING_DDProcedureColumns);
    OpSet<OpSlot::DRV_DDProcedures>(t, ING_DDProcedures);
    OpSet<OpSlot::DRV_DDSpecialColumns>(t, ING_DDSpecialColumns);
    OpSet<OpSlot::DRV_DDStatistics>(t, ING_DDStatistics);
    OpSet<OpSlot::DRV_DDTablePrivileges>(t, ING_DDTablePrivileges);
    OpSet<OpSlot::DRV_DDTables>(t, ING_DDTables);
    OpSet<OpSlot::DRV_DDGetTypeInfo>(t, ING_DDGetTypeInfo);
    OpSet<OpSlot::DRV_Savepoint>(t, ING_Savepoint);
    OpSet<OpSlot::DRV_SetParams>(t, ING_SetParams);
    OpSet<OpSlot::DRV_DescribeCols>(t, ING_DescribeCols);
    OpSet<OpSlot::DRV_DescribeParams>(t, ING_DescribeParams);
    OpSet<OpSlot::DRV_DescribeColsEx>(t, ING_DescribeColsEx);
    OpSet<OpSlot::DRV_Cancel>(t, ING_Cancel);
    OpSet<OpSlot::DRV_XaClose>(t, ING_XaClose);
    OpSet<OpSlot::DRV_XaCommit>(t, ING_XaCommit);
    OpSet<OpSlot::DRV_XaComplete>(t, ING_XaComplete);
    OpSet<OpSlot::DRV_XaEnd>(t, ING_XaEnd);
    OpSet<OpSlot::DRV_XaForget>(t, ING_XaForget);
    OpSet<OpSlot::DRV_XaOpen>(t, ING_XaOpen);
    OpSet<OpSlot::DRV_XaPrepare>(t, ING_XaPrepare);
    OpSet<OpSlot::DRV_XaRecover>(t, ING_XaRecover);
    OpSet<OpSlot::DRV_XaRollback>(t, ING_XaRollback);
    OpSet<OpSlot::DRV_XaStart>(t, ING_XaStart);
    return t;
}

}  // namespace

// The function-local static is built by the first call, and the language makes concurrent first
// calls wait for it. The reference stays valid until the program's static objects are destroyed,
// so a table reference may keep its address.
const OpTable &AgentBaseOpTable()
{
    // Built once, before the first stacking, and never written again.
    static const OpTable table = MakeBaseTable();
    return table;
}

// Starts the caller's reference at the agent's own table, then passes that same reference to each
// registered installer in turn. An installer therefore sees what the ones before it left, and the
// order of the OpLayer values is the stacking order. A layer that has not registered yields a null
// installer and is skipped; with none registered, the caller gets the agent's table alone.
uint32_t AgentGetOpTableRef(OpTableRef &ref)
{
    // Both fields must be set before the loop, because the installers receive the reference and
    // build on what it holds.
    ref.table = &AgentBaseOpTable();
    // Tells this kind of table apart from the conversions, which GetOpTable gives to a holder of
    // type 1.
    ref.type = kOpTypeOperations;
    // The layers above, bottom up: the cursor library, then the worker
    // threads (each registers itself when the library is loaded).
    for (unsigned layer = 0; layer < kOpLayerCount; ++layer)
        if (const OpLayerInstaller install = OpLayerInstallerOf(static_cast<OpLayer>(layer)))
            install(ref);
    // The result is 0 on every path: nothing an installer may return is looked at, so a caller
    // cannot learn from it which layers were stacked.
    return 0;
}
