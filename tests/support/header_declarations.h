// The functions a C header declares, found by their calling convention: what a table
// that must cover a header's whole interface is held against.
#pragma once

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace davora::testing {

// The names declared as `<type> WINAPI <name>(` in the file at `path`; empty when the
// file cannot be read.
inline std::set<std::string> DeclaredFunctions(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> names;
    const std::regex declaration(R"(WINAPI\s+(\w+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

}  // namespace davora::testing
