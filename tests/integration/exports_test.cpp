// The DLL's export table against the host header: every export declared, every
// declaration exported, and no name decorated.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "layout.h"
#include "registry/format_table.h"
#include "support/header_declarations.h"

namespace davora::integration {
namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <typename T>
T At(const std::string &image, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= image.size()) std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// Names of the PE export table, read from the file's bytes.
std::set<std::string> ExportedNames(const std::string &image) {
    auto pe = At<uint32_t>(image, 0x3C);
    auto sections = At<uint16_t>(image, pe + 6);
    auto optionalSize = At<uint16_t>(image, pe + 20);
    size_t optional = pe + 24;
    uint32_t exportRva = At<uint32_t>(image, optional + 96);
    size_t sectionTable = optional + optionalSize;
    auto toOffset = [&](uint32_t rva) -> size_t {
        for (int i = 0; i < sections; ++i) {
            size_t s = sectionTable + 40 * i;
            uint32_t va = At<uint32_t>(image, s + 12), rawSize = At<uint32_t>(image, s + 16),
                     raw = At<uint32_t>(image, s + 20);
            if (rva >= va && rva < va + rawSize) return raw + (rva - va);
        }
        return 0;
    };
    size_t directory = toOffset(exportRva);
    uint32_t count = At<uint32_t>(image, directory + 24);
    size_t names = toOffset(At<uint32_t>(image, directory + 32));
    std::set<std::string> result;
    for (uint32_t i = 0; i < count; ++i) result.insert(image.c_str() + toOffset(At<uint32_t>(image, names + 4 * i)));
    return result;
}

using davora::FormatRecord;
using davora::FormatTable;
using davora::testing::DeclaredFunctions;

TEST(Exports, TableMatchesTheHostHeaderUndecorated) {
    std::set<std::string> exported = ExportedNames(ReadAll(BinaryDir() + "DAVORA32.dll"));
    std::set<std::string> declared = DeclaredFunctions(SourceDir() + "include\\davora.h");
    ASSERT_FALSE(declared.empty());
    EXPECT_EQ(exported, declared);
    for (const std::string &name : exported) {
        EXPECT_EQ(name.find('@'), std::string::npos) << name;
        EXPECT_NE(name[0], '_') << name;
    }
}

// Whether the format table lets any row of `pluginName` save.
bool RowsSave(const char *pluginName) {
    for (const FormatRecord &row : FormatTable)
        if (_stricmp(row.pluginName, pluginName) == 0 && row.canSave != 0) return true;
    return false;
}

// Every plug-in built here exports under plain names only entry points the plug-in
// header declares, and at least those the library needs of every plug-in: the save
// entry points too where its rows save.
TEST(Exports, PluginTablesMatchThePluginHeader) {
    std::set<std::string> declared = DeclaredFunctions(SourceDir() + "include\\vyk_plugin.h");
    ASSERT_FALSE(declared.empty());
    const std::set<std::string> required = {"vykReadHeader", "vykReadDIBImg", "vykSetWaitingCallback", "vykGetError",
                                            "vykSetDavoraIniPath"};
    const std::set<std::string> requiredToSave = {"vykSaveHeader", "vykSaveDIBImg"};
    int plugins = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((BinaryDir() + "vyk*32.dll").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        SCOPED_TRACE(found.cFileName);
        ++plugins;
        std::set<std::string> exported = ExportedNames(ReadAll(BinaryDir() + found.cFileName));
        for (const std::string &name : exported) EXPECT_EQ(declared.count(name), 1u) << name << " is not declared";
        for (const std::string &name : required) EXPECT_EQ(exported.count(name), 1u) << name << " is missing";
        if (RowsSave(found.cFileName)) {
            for (const std::string &name : requiredToSave) EXPECT_EQ(exported.count(name), 1u) << name << " is missing";
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_GE(plugins, 7);
}

}  // namespace
}  // namespace davora::integration
