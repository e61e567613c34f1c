// The operation table's holder and the stacking of its three layers.
#include "odbc/dispatch/startup.h"
#include "scrs/sc_s.h"
#include "shared/optable.h"
#include "xa/tp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(OpTableStacking, TheHolderNamesTheTopLayerWhoseLowerLayersLeadToTheAgent)
{
    OpTableRef ref;
    ref.count = 7;
    ASSERT_EQ(AgentGetOpTableRef(ref), 0u);
    EXPECT_EQ(ref.type, kOpTypeOperations);
    EXPECT_EQ(ref.count, 7u);  // the count is left as it was
    EXPECT_TRUE(ref.type & kOpFlagReentrant);

    const OpTableRef &tpLower = TP_LowerRef();
    const OpTableRef &scsLower = SCS_LowerRef();
    EXPECT_NE(ref.table, tpLower.table);
    EXPECT_NE(tpLower.table, scsLower.table);
    EXPECT_EQ(scsLower.table, &AgentBaseOpTable());
    EXPECT_EQ(tpLower.type, kOpTypeOperations);

    // A slot no layer replaces holds the function of the layer below.
    const OpTable &top = *OpTableOf(ref);
    const OpTable &base = AgentBaseOpTable();
    // The cursor library's slots and the worker-thread layer's (38, 39 and
    // the ten XA slots beside those both replace).
    const unsigned replaced[] = {0,  5,  6,  7,  8,  11, 12, 13, 18, 19, 20, 24, 25, 26, 27, 28, 29,
                                 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47,
                                 48, 49, 52, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65};
    for (unsigned i = 0; i < kOpSlotCount; ++i) {
        if (std::find(std::begin(replaced), std::end(replaced), i) != std::end(replaced))
            EXPECT_NE(top.slots[i], nullptr) << "slot " << i;
        else
            EXPECT_EQ(top.slots[i], base.slots[i]) << "slot " << i;
    }
}

TEST(OpTableStacking, EveryConnectionGetsTheSameTopTable)
{
    OpTableRef first, second;
    AgentGetOpTableRef(first);
    AgentGetOpTableRef(second);
    EXPECT_EQ(first.table, second.table);
    EXPECT_EQ(first.table, ProcessOpTableRef().table);
}

TEST(OpTableStacking, TheWorkerLayerRefusesAnEmptyHolder)
{
    OpTableRef empty;
    EXPECT_EQ(TP_InstallOpTable(empty), 43u);
    EXPECT_EQ(empty.table, nullptr);
}

TEST(OpTableSlots, AnEmptySlotAnswersNotSupportedInsteadOfCrashing)
{
    OpTableRef ref;
    AgentGetOpTableRef(ref);
    // No layer implements the long-data slot.
    uint32_t bytes = 0, cellType = 0;
    int32_t total = 0;
    EXPECT_EQ(OpCall<OpSlot::DRV_GetLongData>(ref, 0xCCCC0000u, uint16_t{1}, uint16_t{1}, 0u, nullptr, &bytes,
                                              &cellType, &total),
              1u);
    // An empty XA slot answers with an XA code.
    OpTable none;
    OpTableRef bare;
    bare.table = &none;
    bare.type = kOpTypeOperations;
    EXPECT_EQ(OpCall<OpSlot::DRV_XaStart>(bare, 0xBBBB0000u, nullptr, 1, 0), kXaerRmerr);
    // The XA slots answer an unknown connection with XAER_INVAL.
    EXPECT_EQ(OpCall<OpSlot::DRV_XaStart>(ref, 0xBBBB0000u, nullptr, 1, 0), -5);
}

}  // namespace
