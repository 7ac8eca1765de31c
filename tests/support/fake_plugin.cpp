#include "support/fake_plugin.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace davora::testing {

PluginScript &PluginScript::get() {
    static PluginScript script;
    return script;
}

namespace {

constexpr int kIdentities = 24;
std::string g_names[kIdentities];

int IdentityFor(const std::string &pluginName) {
    for (int i = 0; i < kIdentities; ++i) {
        if (g_names[i] == pluginName) return i;
        if (g_names[i].empty()) {
            g_names[i] = pluginName;
            return i;
        }
    }
    return kIdentities - 1;
}

void Log(int id, const std::string &text) { PluginScript::get().calls.push_back(g_names[id] + " " + text); }

bool Accepts(int id) {
    const PluginScript &script = PluginScript::get();
    if (script.accepting.empty()) return script.headerResult != 0;
    return std::find(script.accepting.begin(), script.accepting.end(), g_names[id]) != script.accepting.end();
}

// Reads 4 bytes where the library left the handle, as a real header reader would
// before it decides, so tests can see that the handle is shared and never rewound.
int64_t ConsumeHeaderBytes(HANDLE file) {
    int64_t position = FakeOs::current->positionOf(file);
    char bytes[4];
    FakeOs::current->readThrough(file, bytes, sizeof bytes);
    return position;
}

HPALETTE MakePalette() {
    LOGPALETTE palette = {0x300, 1, {{1, 2, 3, 0}}};
    return FakeOs::current->createPalette(&palette);
}

template <int N>
struct Plugin {
    static int32_t WINAPI ReadHeader(HANDLE file, ImageHeader *header, int32_t wantPalette) {
        int64_t position = ConsumeHeaderBytes(file);
        Log(N, "vykReadHeader want=" + std::to_string(wantPalette) + " at=" + std::to_string(position));
        if (!Accepts(N)) return 0;
        const PluginScript &script = PluginScript::get();
        header->width = 2;
        header->height = 3;
        header->bytesPerLine = 4;
        header->bitsPerPixel = script.bitsPerPixel;
        header->xDpi = 72;
        header->yDpi = 72;
        header->palette = script.makePalette ? MakePalette() : nullptr;
        return script.headerResult ? script.headerResult : 1;
    }
    static int32_t WINAPI ReadHeaderM(HANDLE file, ImageHeader *header, int32_t wantPalette, int32_t page) {
        Log(N, "vykReadHeaderM page=" + std::to_string(page));
        return ReadHeader(file, header, wantPalette);
    }
    static int32_t WINAPI ReadDIBImg(HANDLE /*file*/, DibBuffer * /*buffer*/, int32_t pixelOffset) {
        Log(N, "vykReadDIBImg offset=" + std::to_string(pixelOffset));
        return PluginScript::get().pixelResult;
    }
    static void WINAPI SetWaitingCallback(WaitingCallback callback) {
        Log(N, std::string("vykSetWaitingCallback ") + (callback ? "set" : "null"));
    }
    static void WINAPI SetDavoraIniPath(const char *path) {
        Log(N, std::string("vykSetDavoraIniPath ") + path);
        PluginScript::get().settingsPath = path;
    }
    static int32_t WINAPI GetSubformat(int32_t zero) {
        Log(N, "vykGetSubformat " + std::to_string(zero));
        return 0;
    }
    static int32_t WINAPI DecodeImg(HANDLE file, void * /*target*/, int32_t shortParam, int32_t p1, int32_t p2,
                                    int32_t p3) {
        Log(N, "vykDecodeImg short=" + std::to_string(shortParam) + " " + std::to_string(p1) + " " +
                   std::to_string(p2) + " " + std::to_string(p3) + " open=" +
                   std::to_string(!FakeOs::current->pathOf(file).empty()));
        return 77;
    }
    static std::map<std::string, void *> Exports() {
        return {
            {"vykReadHeader", reinterpret_cast<void *>(&ReadHeader)},
            {"vykReadHeaderM", reinterpret_cast<void *>(&ReadHeaderM)},
            {"vykReadDIBImg", reinterpret_cast<void *>(&ReadDIBImg)},
            {"vykSetWaitingCallback", reinterpret_cast<void *>(&SetWaitingCallback)},
            {"vykSetDavoraIniPath", reinterpret_cast<void *>(&SetDavoraIniPath)},
            {"vykGetSubformat", reinterpret_cast<void *>(&GetSubformat)},
            {"vykDecodeImg", reinterpret_cast<void *>(&DecodeImg)},
        };
    }
};

template <int... N>
std::map<std::string, void *> ExportsOf(int id, std::integer_sequence<int, N...>) {
    std::map<std::string, void *> result;
    ((N == id ? (result = Plugin<N>::Exports(), 0) : 0), ...);
    return result;
}

const char *g_dataHomeDirectory = nullptr;

BOOL WINAPI GetAppDataPath(char buffer[256]) {
    if (g_dataHomeDirectory == nullptr) return 0;
    std::memset(buffer, 'x', 256);  // an unterminated answer must not be read past its end
    std::strncpy(buffer, g_dataHomeDirectory, 255);
    return 1;
}

}  // namespace

FakeModule FakePlugin(const std::string &pluginName, const std::vector<std::string> &entryPoints) {
    std::map<std::string, void *> all = ExportsOf(IdentityFor(pluginName), std::make_integer_sequence<int, kIdentities>{});
    if (entryPoints.empty()) return FakeModule{all};
    FakeModule module;
    for (const std::string &name : entryPoints) module.exports[name] = all.at(name);
    return module;
}

FakeModule FakeDataHome(const char *directory) {
    g_dataHomeDirectory = directory;
    return FakeModule{{{"GetAppDataPath", reinterpret_cast<void *>(&GetAppDataPath)}}};
}

}  // namespace davora::testing
