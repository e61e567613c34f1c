// Each driver exports exactly its 79 names: the ODBC functions in its own
// character form, the XA and setup exports, LibMain and WEP.  Read from the
// library's dynamic symbol table, as a Driver Manager's dlsym sees it.
#include "harness/build_paths.h"
#include "harness/odbc_config.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file as a 64-bit ELF image and walks its section headers. A file that is absent or
// shorter than an ELF header gives an empty set, which surfaces later as a mismatch in the test.
std::set<std::string> definedDynamicSymbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    auto *eh = reinterpret_cast<const Elf64_Ehdr *>(image.data());
    auto *sh = reinterpret_cast<const Elf64_Shdr *>(image.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table section, sh_link is the index of the string table that st_name
        // offsets point into.
        const char *strtab = image.data() + sh[sh[i].sh_link].sh_offset;
        auto *sym = reinterpret_cast<const Elf64_Sym *>(image.data() + sh[i].sh_offset);
        size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 is the reserved null symbol, so counting starts at 1.
        for (size_t k = 1; k < count; ++k) {
            int bind = ELF64_ST_BIND(sym[k].st_info);
            // Undefined entries are imports from other libraries, and local symbols cannot be
            // found through dlsym.
            if (sym[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.insert(strtab + sym[k].st_name);
        }
    }
    return names;
}

struct ExportList {
    std::vector<std::string> text, common;
};

// Lines whose first word is neither kind are skipped. A missing file leaves both lists empty,
// which the size assertions catch.
ExportList readExportList()
{
    ExportList list;
    std::ifstream in(vnxtest::SourceDir() + "/" VNX_EXPORTS_FILE);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "text")
            list.text.push_back(name);
        else if (kind == "common")
            list.common.push_back(name);
    }
    return list;
}

class Exports : public ::testing::TestWithParam<bool> {};

TEST_P(Exports, ExactlyTheDriversOwnNames)
{
    bool unicode = GetParam();
    ExportList list = readExportList();
    ASSERT_EQ(list.text.size(), 33u);
    ASSERT_EQ(list.common.size(), 46u);

    std::set<std::string> expected(list.common.begin(), list.common.end());
    // Only text names vary by driver: a listed SQLConnect would be expected as SQLConnectW when
    // unicode is true.
    for (const auto &name : list.text)
        expected.insert(unicode ? name + "W" : name);
    // The set drops duplicates, so 33 + 46 reaches 79 only if no name repeats within or across the
    // lists.
    ASSERT_EQ(expected.size(), 79u);

    std::set<std::string> actual = definedDynamicSymbols(vnxtest::driverPath(unicode));
    // Set equality fails on a missing export and on an extra one alike.
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, Exports, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
