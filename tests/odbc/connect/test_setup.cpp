// The setup exports and the driver's string resources.
#include "odbc/connect/setup.h"
#include "odbc/dispatch/startup.h"
#include "shared/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks the texts the driver gives out about itself: the setup exports, which fill a caller's
// buffer within its size, the setup registry lookup with its default, the numbered string
// resources and the error box. The two exports are declared here by hand with C linkage, and the
// expected product name follows the form of the driver under test.
extern "C" int GetSetupDatabase(char *buffer, int size);
extern "C" int GetSetupRegistry(char *buffer, int size);

namespace {

std::string Product()
{
    return ThisDriverForm().unicode ? "Vornalex Nimb for Ingres 10 (Unicode)"
                                    : "Vornalex Nimb for Ingres 10";
}

TEST(SetupExports, NameTheProductAndItsKey)
{
    char buf[512];
    EXPECT_EQ(GetSetupDatabase(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), Product());
    EXPECT_EQ(GetSetupRegistry(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), "SOFTWARE\\Vornalex Software\\" + Product());
}

TEST(SetupExports, AShortBufferGetsATerminatedPrefix)
{
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    // Size 10 leaves room for the nine characters of "SOFTWARE\" and the terminator at index 9, so
    // buf[10] must still hold its 'x'.
    EXPECT_EQ(GetSetupRegistry(buf, 10), 1);
    EXPECT_STREQ(buf, "SOFTWARE\\");
    EXPECT_EQ(buf[10], 'x');
    EXPECT_EQ(GetSetupDatabase(buf, 5), 1);
    EXPECT_STREQ(buf, "Vorn");
    // Even with no room at all the export returns 1.
    EXPECT_EQ(GetSetupRegistry(buf, 0), 1);
}

TEST(SetupExports, AMissingValueReadsAsTheDefault)
{
    char buf[16];
    // The result is the length of the text without its terminator, 4 for "dflt".
    EXPECT_EQ(SetupRegistryRead("ODBC", "NoSuchValue", "dflt", buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "dflt");
}

TEST(StringResources, CarryTheMessagesOfStartUp)
{
    EXPECT_STREQ(LoadStringResource(1), "Vornalex ODBC");
    EXPECT_STREQ(LoadStringResource(5), "Unable to initialize the ODBC layer.");
    EXPECT_STREQ(LoadStringResource(202), "The Vornalex ODBC driver requires Win32.");
    EXPECT_EQ(std::string(LoadStringResource(204)), Product());
    // An unknown number gives an empty string and not a null pointer, which this comparison would
    // reject.
    EXPECT_STREQ(LoadStringResource(999), "");
}

TEST(MessageBox, QuietModeShowsNothing)
{
    void *owner = MessageBoxOwner();
    EXPECT_EQ(owner, kNoOwnerWindow);
    SetMessageBoxOwner(nullptr);
    EXPECT_EQ(ShowErrorBox("not shown", 0x30), 0);
    // The owner outlives this test, so the earlier one is put back.
    SetMessageBoxOwner(owner);
}

}  // namespace
