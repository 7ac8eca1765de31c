// A real DAVORA32.dll in a directory of its own, with copies of the recording
// plug-in under real plug-in names beside it and in the common plug-in directory.
// Each layout loads its own copy of the library by full path, so each is a fresh
// attach with state of its own: one "process" per layout without spawning one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace davora::integration {

// A path of the build or source tree (Unix form, from CMake) as Windows sees it.
std::string WindowsPath(const std::string &unixPath);
std::string BinaryDir();      // where DAVORA32.dll and the real plug-ins are built
std::string TestBinaryDir();  // where the test doubles (recording plug-ins, DataHome.dll) are
                              // built, apart, so a real DAVORA32.dll never finds them
std::string SourceDir();

class Layout {
  public:
    Layout();
    ~Layout();
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    const std::string &dir() const { return dir_; }  // with a final backslash
    static std::string commonDir();                  // with a final backslash

    // The recording plug-in as `pluginName` beside the library or in the common dir.
    void addPlugin(const std::string &pluginName);
    void addCommonPlugin(const std::string &pluginName);
    // A file the build made (bin, else test-bin), copied beside the library as `name`.
    void addCopy(const std::string &builtName, const std::string &name);
    void addFile(const std::string &name, const std::string &content);

    // Loads this layout's copy of DAVORA32.dll (attach).  Unload detaches.
    void load();
    void unload();
    template <typename Fn>
    Fn fn(const char *name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library_, name)));
    }

    // A file of this layout's directory: its content ("<none>" when missing), and the
    // names of all files there.
    std::string content(const std::string &name) const;
    std::vector<std::string> files() const;

    // The recording plug-ins' calls since the last clearLog(), one per line.
    std::vector<std::string> log() const;
    void clearLog() const;

  private:
    std::string dir_;
    std::vector<std::string> created_;
    HMODULE library_ = nullptr;
};

}  // namespace davora::integration
