#include "layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace davora::integration {

std::string WindowsPath(const std::string &unixPath) {
    std::string path = "Z:" + unixPath;
    for (char &c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string BinaryDir() { return WindowsPath(DAVORA_BINARY_DIR) + "\\"; }
std::string TestBinaryDir() { return BinaryDir() + "..\\test-bin\\"; }
std::string SourceDir() { return WindowsPath(DAVORA_SOURCE_DIR) + "\\"; }

static const char kRecordingPlugin[] = "vykrec32.dll";

Layout::Layout() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    dir_ = std::string(temp) + "davora-it-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "\\";
    CreateDirectoryA(dir_.c_str(), nullptr);
    std::string library = dir_ + "DAVORA32.dll";
    EXPECT_TRUE(CopyFileA((BinaryDir() + "DAVORA32.dll").c_str(), library.c_str(), FALSE)) << library;
    created_.push_back(library);
    SetEnvironmentVariableA("DAVORA_TEST_LOG", (dir_ + "calls.log").c_str());
    created_.push_back(dir_ + "calls.log");
}

Layout::~Layout() {
    unload();
    for (const std::string &name : files()) created_.push_back(dir_ + name);
    for (const std::string &path : created_) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(dir_.c_str());
    SetEnvironmentVariableA("DAVORA_TEST_LOG", nullptr);
}

std::string Layout::commonDir() {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\TARVOLD\\VYK\\";
}

void Layout::addPlugin(const std::string &pluginName) { addCopy(kRecordingPlugin, pluginName); }

void Layout::addCopy(const std::string &builtName, const std::string &name) {
    std::string path = dir_ + name;
    std::string built = BinaryDir() + builtName;
    if (GetFileAttributesA(built.c_str()) == INVALID_FILE_ATTRIBUTES) built = TestBinaryDir() + builtName;
    EXPECT_TRUE(CopyFileA(built.c_str(), path.c_str(), FALSE)) << path;
    created_.push_back(path);
}

void Layout::addCommonPlugin(const std::string &pluginName) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    CreateDirectoryA((std::string(windows) + "\\TARVOLD").c_str(), nullptr);
    CreateDirectoryA(commonDir().c_str(), nullptr);
    std::string path = commonDir() + pluginName;
    EXPECT_TRUE(CopyFileA((TestBinaryDir() + kRecordingPlugin).c_str(), path.c_str(), FALSE)) << path;
    created_.push_back(path);
}

void Layout::addFile(const std::string &name, const std::string &content) {
    std::string path = dir_ + name;
    std::ofstream(path, std::ios::binary) << content;
    created_.push_back(path);
}

void Layout::load() {
    library_ = LoadLibraryExA((dir_ + "DAVORA32.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(library_, nullptr) << "cannot load " << dir_ << "DAVORA32.dll";
}

void Layout::unload() {
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
}

std::string Layout::content(const std::string &name) const {
    std::ifstream in(dir_ + name, std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Layout::files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir_ + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

std::vector<std::string> Layout::log() const {
    std::ifstream in(dir_ + "calls.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Layout::clearLog() const { DeleteFileA((dir_ + "calls.log").c_str()); }

}  // namespace davora::integration
