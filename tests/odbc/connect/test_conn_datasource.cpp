// Rows that the connection string does not give, read from the data source,
// the file data source or the "Default" section, through the installer
// functions of the build's own character form.
#include "conn_fixture.h"
#include "odbc/connect/conn_keywords.h"
#include "odbc/connect/datasource.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace vnxtest {
namespace {

constexpr char kForm = kWide ? 'W' : 'A';

// True when the text is a sequence of complete UTF-8 characters.
bool WholeUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

class DataSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDataSource({"Default", kAnsiDriverName, {{"ReadOnly", "yes"}, {"UID", "defuser"}}});
        SetDataSource({"kw_ds",
                              kAnsiDriverName,
                              {{"UID", "dsuser"},
                               {"PWD", "dspw"},
                               {"IngServer", "dsdb"},
                               {"FetchBufferSize", "123456"},
                               {"NoAutoCommit", "Yes"},
                               {"DynCursSensitivity", "high"},
                               {"File DSN", "fd"}}});
        SetDataSource({"kw_last", kAnsiDriverName, {{"LastUser", "lastone"}}});
        SetDataSource(
            {"kw_long", kAnsiDriverName, {{"IngServer", std::string(200, 'd')}, {"UID", std::string(100, '\xE9')}}});
    }
    void TearDown() override
    {
        SetDataSource({"Default", kAnsiDriverName, {}});
        if (!fileDsn.empty())
            unlink(fileDsn.c_str());
    }

    std::string WriteFileDsn(const std::string &body)
    {
        fileDsn = OdbcConfig::instance().directory() + "/kw_file.dsn";
        std::ofstream(fileDsn) << "[ODBC]\n" << body;
        return fileDsn;
    }

    std::string fileDsn;
};

TEST_F(DataSources, ADataSourceGivesTheRowsTheStringLacks)
{
    ConnOptions t;
    ConnOptionsLoad(t, "DSN=kw_ds;UID=given", kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "given");
    EXPECT_TRUE(t.supplied(ConnKey::UID));
    EXPECT_EQ(t.text(ConnKey::PWD), "dspw");
    EXPECT_FALSE(t.supplied(ConnKey::PWD));
    EXPECT_EQ(t.text(ConnKey::INGSERVER), "dsdb");
    EXPECT_EQ(t.text(ConnKey::FBS), "1234");  // at most maximum length - 1
    EXPECT_TRUE(t.flag(ConnKey::NOAC));
    EXPECT_EQ(t.text(ConnKey::DYN_CURS_SENSITIVITY), "high");
    EXPECT_EQ(t.text(ConnKey::FDSN), "fd");
    // Absent there, empty: the "Default" section is not consulted.
    EXPECT_TRUE(t.has(ConnKey::READONLY));
    EXPECT_EQ(t.text(ConnKey::READONLY), "");
    EXPECT_FALSE(t.flag(ConnKey::READONLY));
    // Rows without a data-source name are never read.
    EXPECT_FALSE(t.has(ConnKey::DRIVER));
    EXPECT_FALSE(t.has(ConnKey::FILEDSN));
}

TEST_F(DataSources, AnEmptyUserFallsBackToTheLastUser)
{
    ConnOptions t;
    ConnOptionsLoad(t, "DSN=kw_last", kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "lastone");
    // Given in the string, even empty, the user is not read at all.
    ConnOptionsLoad(t, "DSN=kw_last;UID=", kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "");
}

TEST_F(DataSources, WithoutADataSourceTheDefaultSectionIsRead)
{
    ConnOptions t;
    ConnOptionsLoad(t, "INGSERVER=x", kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "defuser");
    EXPECT_TRUE(t.flag(ConnKey::READONLY));
    // An empty string is still a string: the rows come from "Default".
    ConnOptionsLoad(t, "", kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "defuser");
}

TEST_F(DataSources, AFileDataSourceIsReadByKeyword)
{
    const std::string file = WriteFileDsn("UID=fileuser\nREADONLY=yes\nFetchBufferSize=77\n");
    ConnOptions t;
    ConnOptionsLoad(t, ("FILEDSN=" + file).c_str(), kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "fileuser");
    EXPECT_TRUE(t.flag(ConnKey::READONLY));
    EXPECT_EQ(t.text(ConnKey::FBS), "");  // read as FBS, not as FetchBufferSize
    // A data source named as well wins over the file.
    ConnOptionsLoad(t, ("DSN=kw_ds;FILEDSN=" + file).c_str(), kForm);
    EXPECT_EQ(t.text(ConnKey::UID), "dsuser");
}

TEST_F(DataSources, LongValuesAreCutToTheRowsMaximum)
{
    ConnOptions t;
    ConnOptionsLoad(t, "DSN=kw_long", kForm);
    EXPECT_EQ(t.text(ConnKey::INGSERVER), std::string(80, 'd'));
    // The user holds 100 characters of one byte each.  Read through the
    // wide functions each becomes a character of several UTF-8 bytes, and
    // of the 128 bytes allowed only whole characters are kept.
    const std::string uid(t.text(ConnKey::UID));
    if (kWide) {
        EXPECT_LE(uid.size(), 128u);
        EXPECT_GT(uid.size(), 124u);
        EXPECT_TRUE(WholeUtf8(uid)) << uid;
    } else {
        EXPECT_EQ(uid, std::string(100, '\xE9'));
    }
    // A string value is never cut.
    ConnOptionsLoad(t, ("DSN=kw_long;INGSERVER=" + std::string(500, 's')).c_str(), kForm);
    EXPECT_EQ(t.text(ConnKey::INGSERVER), std::string(500, 's'));
}

TEST_F(DataSources, TheDriverOfADataSource)
{
    EXPECT_EQ(DsnDriverName("kw_ds"), kAnsiDriverName);
    EXPECT_EQ(DsnDriverName("no_such_source"), "");
    EXPECT_EQ(DsnDriverName(""), "");
}

}  // namespace
}  // namespace vnxtest
