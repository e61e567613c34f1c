// Linked only into the test builds of the drivers (vnxdrvw_fake.so,
// vnxdrva_fake.so): every connection of the library connects over the fake
// operation table, and the test reaches that table through one extra
// export.
#include "harness/fake_optable.h"
#include "odbc/connect/conn.h"

namespace {

uint32_t FakeTableSource(OpTableRef &ref)
{
    ref = vnxtest::FakeOpTable::instance().ref();
    return 0;
}

__attribute__((constructor)) void InstallFakeTable() { ConnSetOpTableSource(FakeTableSource); }

}  // namespace

extern "C" __attribute__((visibility("default"))) vnxtest::FakeOpTable *vnxtest_fake_optable()
{
    return &vnxtest::FakeOpTable::instance();
}
