// A fresh "process" for a test: a FakeOs with the library at C:\APP\DAVORA32.DLL and a
// ModuleState over it, attached on demand once the test has laid out its files.
#pragma once

#include <string>

#include "registry/discovery.h"
#include "support/fake_os.h"
#include "support/fake_plugin.h"
#include "support/wide_text.h"

namespace davora::testing {

constexpr const char kAppDir[] = "C:\\APP\\";
constexpr const char kCommonDir[] = "C:\\WINDOWS\\TARVOLD\\VYK\\";

struct Process {
    FakeOs os;
    ModuleState state{os};

    Process() { PluginScript::get().reset(); }
    ~Process() {
        ReleasePlugins(state);
        PluginScript::get().reset();
    }

    // A fake plug-in with every entry point beside the library (or in `directory`).
    void installPlugin(const std::string &pluginName, const std::string &directory = kAppDir) {
        os.addModule(directory + pluginName, FakePlugin(pluginName));
    }
    void attach() { DiscoverPlugins(state, os.libraryModule()); }
    std::vector<std::string> &calls() { return PluginScript::get().calls; }
    // The plug-in calls whose text holds `entryPoint`.
    std::vector<std::string> callsOf(const std::string &entryPoint) {
        std::vector<std::string> out;
        for (const std::string &call : calls()) {
            if (call.find(entryPoint) != std::string::npos) out.push_back(call);
        }
        return out;
    }
    // Every ReportError the library makes from now on, as "<id> <text>" in `reports`.
    void listenToReports() {
        state.ReportObserver = [this](int32_t id, std::u16string_view text) {
            reports.push_back(std::to_string(id) + " " + Utf8(text));
        };
    }
    std::vector<std::string> reports;
};

}  // namespace davora::testing
