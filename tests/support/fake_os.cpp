#include "support/fake_os.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/wide_text.h"

namespace davora::testing {

FakeOs *FakeOs::current = nullptr;

namespace {
#define DAVORA_STRING(id, text) {id, text},
#include "resources/resource_ids.h"
const std::map<uint32_t, std::string> kEnglishStrings = {
#include "resources/entry-point-names.inc"
#include "resources/strings-en-US.inc"
};
#undef DAVORA_STRING

template <typename H>
uintptr_t key(H handle) {
    return reinterpret_cast<uintptr_t>(handle);
}
}  // namespace

FakeOs::FakeOs() : strings_(kEnglishStrings) {
    std::fill(std::begin(failable_), std::end(failable_), true);
    libraryHandle_ = reinterpret_cast<HMODULE>(nextHandle_);
    nextHandle_ += 0x10;
    current = this;
}

FakeOs::~FakeOs() {
    if (current == this) current = nullptr;
}

std::string FakeOs::lower(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void FakeOs::addFile(const std::string &path, std::vector<uint8_t> bytes, uint32_t attributes) {
    files_[lower(path)] = FakeFile{std::move(bytes), attributes};
    modules_.erase(lower(path));  // a plain file is no longer a loadable module
}

void FakeOs::addModule(const std::string &path, FakeModule module) {
    files_[lower(path)] = FakeFile{{'M', 'Z'}, 0};
    modules_[lower(path)] = std::move(module);
}

const FakeFile *FakeOs::file(const std::string &path) const {
    auto it = files_.find(lower(path));
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> FakeOs::filePaths() const {
    std::vector<std::string> paths;
    for (const auto &entry : files_) paths.push_back(entry.first);
    return paths;
}

FakeOs::OpenFile *FakeOs::openFile(HANDLE file) {
    auto it = openFiles_.find(key(file));
    return it == openFiles_.end() ? nullptr : &it->second;
}

const FakeOs::OpenFile *FakeOs::openFile(HANDLE file) const {
    auto it = openFiles_.find(key(file));
    return it == openFiles_.end() ? nullptr : &it->second;
}

std::string FakeOs::pathOf(HANDLE file) const {
    const OpenFile *open = openFile(file);
    return open ? open->path : std::string();
}

bool FakeOs::writeThrough(HANDLE file, const void *data, size_t count) {
    OpenFile *open = openFile(file);
    if (open == nullptr || !open->writable) return false;
    std::vector<uint8_t> &bytes = files_[open->path].bytes;
    if (bytes.size() < open->position + count) bytes.resize(open->position + count);
    std::memcpy(bytes.data() + open->position, data, count);
    open->position += count;
    return true;
}

size_t FakeOs::readThrough(HANDLE file, void *data, size_t count) {
    OpenFile *open = openFile(file);
    if (open == nullptr) return 0;
    const std::vector<uint8_t> &bytes = files_[open->path].bytes;
    size_t available = open->position < bytes.size() ? bytes.size() - open->position : 0;
    size_t taken = std::min(count, available);
    if (taken) std::memcpy(data, bytes.data() + open->position, taken);
    open->position += taken;
    return taken;
}

int64_t FakeOs::positionOf(HANDLE file) const {
    const OpenFile *open = openFile(file);
    return open ? static_cast<int64_t>(open->position) : -1;
}

int FakeOs::loadCalls(const std::string &path) const {
    auto it = loadCalls_.find(lower(path));
    return it == loadCalls_.end() ? 0 : it->second;
}

bool FakeOs::isLoaded(const std::string &path) const {
    auto it = moduleRefs_.find(lower(path));
    return it != moduleRefs_.end() && it->second > 0;
}

std::string FakeOs::profileValue(const std::string &file, const std::string &section, const std::string &key) const {
    auto f = profiles_.find(lower(file));
    if (f == profiles_.end()) return "";
    auto s = f->second.find(lower(section));
    if (s == f->second.end()) return "";
    auto k = s->second.find(lower(key));
    return k == s->second.end() ? "" : k->second;
}

std::string FakeOs::leaks() const {
    std::ostringstream out;
    for (const auto &entry : openFiles_) out << "open file " << entry.second.path << "; ";
    for (const auto &entry : blocks_) {
        out << "global block of " << entry.second.bytes.size() << " bytes";
        if (entry.second.locks) out << " locked " << entry.second.locks << " times";
        out << "; ";
    }
    if (!palettes_.empty()) out << palettes_.size() << " palettes; ";
    for (const auto &entry : moduleRefs_) {
        if (entry.second) out << "module " << entry.first << " loaded " << entry.second << " times; ";
    }
    return out.str();
}

std::vector<PALETTEENTRY> FakeOs::paletteOf(HPALETTE palette) const {
    auto it = palettes_.find(key(palette));
    return it == palettes_.end() ? std::vector<PALETTEENTRY>{} : it->second;
}

void FakeOs::armFault(int nth, bool persistent) {
    countdown_ = nth;
    persistent_ = persistent;
    failing_ = false;
    hits_ = 0;
}

bool FakeOs::fails(OsCall call) {
    if (!failable_[static_cast<int>(call)]) return false;
    if (failing_) {
        ++hits_;
        return true;
    }
    if (countdown_ <= 0) return false;
    if (--countdown_ > 0) return false;
    ++hits_;
    failing_ = persistent_;
    return true;
}

namespace {

// Windows' wildcard match of one name, already lower-cased: * any run, ? any one.
bool MatchesPattern(const char *pattern, const char *name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') return MatchesPattern(pattern + 1, name) || (*name != '\0' && MatchesPattern(pattern, name + 1));
    return *name != '\0' && (*pattern == '?' || *pattern == *name) && MatchesPattern(pattern + 1, name + 1);
}

}  // namespace

bool FakeOs::anyEntryMatches(const std::string &path) const {
    const std::string wanted = lower(path);
    const size_t split = wanted.rfind('\\') + 1;  // 0 when the name has no folder
    const std::string folder = wanted.substr(0, split), pattern = wanted.substr(split);
    auto matches = [&](const std::string &entry) {
        return entry.size() > folder.size() && entry.compare(0, folder.size(), folder) == 0 &&
               entry.find('\\', folder.size()) == std::string::npos &&
               MatchesPattern(pattern.c_str(), entry.c_str() + folder.size());
    };
    for (const auto &entry : files_) {
        if (matches(entry.first)) return true;
    }
    return std::any_of(directories_.begin(), directories_.end(), matches);
}

bool FakeOs::fileExists(const char16_t *path) {
    ++fileSystemCalls_;
    if (fails(OsCall::FileExists)) return false;
    return anyEntryMatches(Utf8(path));
}

HANDLE FakeOs::open(const std::string &path, bool writable, bool truncate, bool mustBeNew) {
    std::string name = lower(path);
    auto it = files_.find(name);
    if (it == files_.end()) {
        if (!writable || directories_.count(name) != 0) return INVALID_HANDLE_VALUE;  // a folder is no file
        files_[name] = FakeFile{};
    } else {
        if (mustBeNew) return INVALID_HANDLE_VALUE;
        if (writable && (it->second.attributes & kFileAttributeReadOnly)) return INVALID_HANDLE_VALUE;
        if (truncate) it->second.bytes.clear();
    }
    uintptr_t handle = nextHandle_;
    nextHandle_ += 4;
    openFiles_[handle] = OpenFile{name, 0, writable};
    return reinterpret_cast<HANDLE>(handle);
}

HANDLE FakeOs::openForRead(const char16_t *path) {
    ++fileSystemCalls_;
    if (fails(OsCall::OpenForRead)) return INVALID_HANDLE_VALUE;
    return open(Utf8(path), false, false, false);
}

HANDLE FakeOs::createForWrite(const char16_t *path) {
    ++fileSystemCalls_;
    if (fails(OsCall::CreateForWrite)) return INVALID_HANDLE_VALUE;
    return open(Utf8(path), true, true, false);
}

HANDLE FakeOs::createNew(const char16_t *path, bool *taken) {
    ++fileSystemCalls_;
    *taken = false;
    if (fails(OsCall::CreateNew)) return INVALID_HANDLE_VALUE;
    *taken = takenOnce_.erase(lower(Utf8(path))) != 0 || hasFile(Utf8(path));
    return *taken ? INVALID_HANDLE_VALUE : open(Utf8(path), true, true, true);
}

HANDLE FakeOs::openAlways(const char16_t *path, bool *existed) {
    ++fileSystemCalls_;
    *existed = false;
    if (fails(OsCall::OpenAlways)) return INVALID_HANDLE_VALUE;
    *existed = hasFile(Utf8(path));
    return open(Utf8(path), true, false, false);
}

void FakeOs::closeFile(HANDLE file) { openFiles_.erase(key(file)); }

bool FakeOs::deleteFile(const char16_t *path) {
    ++fileSystemCalls_;
    if (fails(OsCall::DeleteFile)) return false;
    auto it = files_.find(lower(Utf8(path)));
    if (it == files_.end() || (it->second.attributes & kFileAttributeReadOnly)) return false;
    for (const auto &entry : openFiles_) {
        if (entry.second.path == it->first) return false;  // Windows refuses to delete an open file
    }
    files_.erase(it);
    return true;
}

bool FakeOs::replaceFile(const char16_t *from, const char16_t *to) {
    ++fileSystemCalls_;
    if (fails(OsCall::ReplaceFile)) return false;
    auto source = files_.find(lower(Utf8(from)));
    if (source == files_.end()) return false;
    // Wine's MoveFileEx replaces a read-only target too: keeping one is the caller's
    // care (the save road asks for the attributes first).
    FakeFile moved = source->second;
    files_.erase(source);
    files_[lower(Utf8(to))] = std::move(moved);
    return true;
}

uint32_t FakeOs::fileAttributes(const char16_t *path) {
    ++fileSystemCalls_;
    if (fails(OsCall::FileAttributes)) return kInvalidFileAttributes;
    if (directories_.count(lower(Utf8(path)))) return kFileAttributeDirectory;
    const FakeFile *found = file(Utf8(path));
    // Windows marks every file it creates or writes for archiving.
    return found ? found->attributes | kFileAttributeArchive : kInvalidFileAttributes;
}

int64_t FakeOs::fileSize(HANDLE file) {
    if (fails(OsCall::FileSize)) return -1;
    const OpenFile *open = openFile(file);
    return open ? static_cast<int64_t>(files_[open->path].bytes.size()) : -1;
}

int32_t FakeOs::seekFile(HANDLE file, int32_t offset, int origin) {
    if (fails(OsCall::SeekFile)) return -1;
    OpenFile *open = openFile(file);
    if (open == nullptr) return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(open->position)
                                                 : static_cast<int64_t>(files_[open->path].bytes.size());
    if (base + offset < 0) return -1;
    open->position = static_cast<size_t>(base + offset);
    return static_cast<int32_t>(open->position);
}

uint32_t FakeOs::readFile(HANDLE file, void *buffer, uint32_t count) {
    if (fails(OsCall::ReadFile)) return 0xFFFFFFFFu;
    if (openFile(file) == nullptr) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(readThrough(file, buffer, count));
}

HMODULE FakeOs::loadLibrary(const char16_t *fullPath) {
    ++fileSystemCalls_;
    ++loadCallsTotal_;
    std::string name = lower(Utf8(fullPath));
    ++loadCalls_[name];
    if (fails(OsCall::LoadLibrary)) return nullptr;
    if (!hasFile(name) || modules_.count(name) == 0) return nullptr;
    for (const auto &entry : loadedModules_) {
        if (entry.second == name) {
            ++moduleRefs_[name];
            return reinterpret_cast<HMODULE>(entry.first);
        }
    }
    uintptr_t handle = nextHandle_;
    nextHandle_ += 0x10;
    loadedModules_[handle] = name;
    moduleRefs_[name] = 1;
    return reinterpret_cast<HMODULE>(handle);
}

void *FakeOs::procAddress(HMODULE module, const char *name) {
    if (fails(OsCall::ProcAddress)) return nullptr;
    auto loaded = loadedModules_.find(key(module));
    if (loaded == loadedModules_.end() || moduleRefs_[loaded->second] == 0 || name == nullptr) return nullptr;
    const auto &exports = modules_[loaded->second].exports;
    auto it = exports.find(name);
    return it == exports.end() ? nullptr : it->second;
}

void FakeOs::freeLibrary(HMODULE module) {
    auto loaded = loadedModules_.find(key(module));
    if (loaded == loadedModules_.end()) return;
    if (--moduleRefs_[loaded->second] == 0) loadedModules_.erase(loaded);
}

uint32_t FakeOs::moduleFileName(HMODULE module, char16_t *buffer, uint32_t capacity) {
    if (fails(OsCall::ModuleFileName)) return 0;
    std::u16string path;
    if (module == libraryHandle_) {
        path = Utf16(libraryPath_);
    } else {
        auto loaded = loadedModules_.find(key(module));
        if (loaded == loadedModules_.end()) return 0;
        path = Utf16(loaded->second);
    }
    // GetModuleFileNameW truncates and returns the capacity when the path does not fit.
    uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(path.size()), capacity - 1);
    std::copy_n(path.data(), copied, buffer);
    buffer[copied] = 0;
    return path.size() >= capacity ? capacity : copied;
}

uint32_t FakeOs::windowsDirectory(char16_t *buffer, uint32_t capacity) {
    if (fails(OsCall::WindowsDirectory)) return 0;
    std::u16string directory = Utf16(windowsDirectory_);
    if (directory.size() >= capacity) return static_cast<uint32_t>(directory.size() + 1);
    std::copy_n(directory.c_str(), directory.size() + 1, buffer);
    return static_cast<uint32_t>(directory.size());
}

uint32_t FakeOs::driveType(const char16_t *root) {
    if (fails(OsCall::DriveType)) return 0;
    auto it = driveTypes_.find(lower(Utf8(root)));
    return it == driveTypes_.end() ? 3 /* DRIVE_FIXED */ : it->second;
}

HGLOBAL FakeOs::globalAlloc(uint32_t /*flags*/, size_t bytes) {
    if (onGlobalAlloc) onGlobalAlloc(bytes);
    if (fails(OsCall::GlobalAlloc)) return nullptr;
    uintptr_t handle = nextHandle_;
    nextHandle_ += 4;
    blocks_[handle] = Block{std::vector<uint8_t>(bytes), 0};  // zero-filled, as GMEM_ZEROINIT
    return reinterpret_cast<HGLOBAL>(handle);
}

void *FakeOs::globalLock(HGLOBAL block) {
    if (fails(OsCall::GlobalLock)) return nullptr;
    auto it = blocks_.find(key(block));
    if (it == blocks_.end()) return nullptr;
    // A zero-byte moveable block has no memory behind it: GlobalLock gives null (Wine).
    if (it->second.bytes.empty()) return nullptr;
    ++it->second.locks;
    return it->second.bytes.data();
}

void FakeOs::globalUnlock(HGLOBAL block) {
    auto it = blocks_.find(key(block));
    if (it != blocks_.end() && it->second.locks > 0) --it->second.locks;
}

void FakeOs::globalFree(HGLOBAL block) { blocks_.erase(key(block)); }

size_t FakeOs::globalSize(HGLOBAL block) {
    auto it = blocks_.find(key(block));
    return it == blocks_.end() ? 0 : it->second.bytes.size();
}

HPALETTE FakeOs::createPalette(const LOGPALETTE *palette) {
    if (fails(OsCall::CreatePalette)) return nullptr;
    uintptr_t handle = nextHandle_;
    nextHandle_ += 4;
    palettes_[handle] = std::vector<PALETTEENTRY>(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return reinterpret_cast<HPALETTE>(handle);
}

uint32_t FakeOs::paletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY *entries) {
    if (fails(OsCall::PaletteEntries)) return 0;
    auto it = palettes_.find(key(palette));
    if (it == palettes_.end() || start >= it->second.size()) return 0;
    uint32_t taken = std::min<uint32_t>(count, static_cast<uint32_t>(it->second.size()) - start);
    std::copy(it->second.begin() + start, it->second.begin() + start + taken, entries);
    return taken;
}

void FakeOs::deletePalette(HPALETTE palette) { palettes_.erase(key(palette)); }

int FakeOs::loadString(HMODULE module, uint32_t id, char *buffer, int capacity) {
    if (capacity > 0) buffer[0] = '\0';
    if (fails(OsCall::LoadString)) return 0;
    if (module != libraryHandle_ || capacity <= 0) return 0;
    auto it = strings_.find(id);
    if (it == strings_.end()) return 0;
    int copied = std::min<int>(static_cast<int>(it->second.size()), capacity - 1);
    std::memcpy(buffer, it->second.data(), copied);
    buffer[copied] = '\0';
    return copied;
}

uint32_t FakeOs::profileInt(const char *section, const char *key, int32_t fallback, const char16_t *file) {
    if (fails(OsCall::ProfileInt)) return static_cast<uint32_t>(fallback);
    std::string value = profileValue(Utf8(file), section, key);
    if (value.empty()) return static_cast<uint32_t>(fallback);
    return static_cast<uint32_t>(std::strtol(value.c_str(), nullptr, 10));
}

bool FakeOs::writeProfileString(const char *section, const char *key, const char *value, const char16_t *file) {
    if (fails(OsCall::WriteProfileString)) return false;
    profiles_[lower(Utf8(file))][lower(section)][lower(key)] = value;
    return true;
}

void FakeOs::messageBeep(uint32_t /*type*/) {}

int FakeOs::messageBox(const char *text, const char *caption, uint32_t style) {
    messages_.push_back(ShownMessage{text, caption, style});
    return 1;
}

bool FakeOs::isLeadByte(uint8_t byte) const {
    return codePage_ == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

namespace {
constexpr char16_t kDoubleByteBase = 0x3400;
}

uint32_t FakeOs::ansiToWide(const char *ansi, char16_t *buffer, uint32_t capacity) {
    std::u16string wide;
    for (size_t i = 0; ansi[i] != '\0'; ++i) {
        auto byte = static_cast<uint8_t>(ansi[i]);
        auto next = static_cast<uint8_t>(ansi[i + 1]);
        if (isLeadByte(byte) && next != 0) {
            wide += static_cast<char16_t>(kDoubleByteBase + ((byte << 8) | next) - 0x8100);
            ++i;
        } else {
            wide += byte;
        }
    }
    if (wide.size() >= capacity) return 0;
    std::copy_n(wide.c_str(), wide.size() + 1, buffer);
    return static_cast<uint32_t>(wide.size() + 1);
}

uint32_t FakeOs::wideToAnsi(const char16_t *wide, char *buffer, uint32_t capacity, bool *exact) {
    std::string ansi;
    bool substituted = false;
    for (; *wide != 0; ++wide) {
        uint32_t pair = static_cast<uint32_t>(*wide - kDoubleByteBase) + 0x8100;
        if (*wide < 0x100 && !isLeadByte(static_cast<uint8_t>(*wide))) {
            ansi += static_cast<char>(*wide);
        } else if (codePage_ == 932 && *wide >= kDoubleByteBase && pair <= 0xFCFF && isLeadByte(pair >> 8)) {
            ansi += static_cast<char>(pair >> 8);
            ansi += static_cast<char>(pair & 0xFF);
        } else {
            ansi += '?';
            substituted = true;
        }
    }
    if (exact) *exact = !substituted && ansi.size() < capacity;
    if (ansi.size() >= capacity) return 0;
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return static_cast<uint32_t>(ansi.size() + 1);
}

void FakeOs::callWithUnwindHandler(void (*body)(void *), void (*unwound)(void *), void *context) {
    try {
        body(context);
    } catch (const StructuredFault &) {
        unwound(context);
        throw;
    }
}

}  // namespace davora::testing
