// Saving through the real DLL under Wine with a recording plug-in that writes what it
// is given: a target is replaced only by a complete file, and nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

using Strings = std::vector<std::string>;

// A moveable global block holding an 8-bit grey packed DIB (or 24/32-bit).
struct GlobalDib {
    HGLOBAL block;
    explicit GlobalDib(uint16_t bits) {
        size_t colours = bits <= 8 ? 1u << bits : 0;
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 4 * colours + 64);
        auto *info = static_cast<BITMAPINFOHEADER *>(GlobalLock(block));
        *info = BITMAPINFOHEADER{40, 4, 2, 1, bits, 0, 0, 0, 0, 0, 0};
        auto *table = reinterpret_cast<RGBQUAD *>(info + 1);
        for (size_t i = 0; i < colours; ++i) {
            BYTE level = static_cast<BYTE>(i * 255 / (colours - 1));
            table[i] = RGBQUAD{level, level, level, 0};
        }
        GlobalUnlock(block);
    }
    ~GlobalDib() { GlobalFree(block); }
    DibBuffer buffer(uint16_t kind = 1) { return DibBuffer{0, kind, 0, block}; }
};

Strings Sorted(Strings names) {
    for (std::string &name : names) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::sort(names.begin(), names.end());
    return names;
}

struct Saver {
    Layout &layout;
    decltype(&AllSaveDIBImg) saveDIBImg = layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg");
    decltype(&AllSaveDIBImgM) saveDIBImgM = layout.fn<decltype(&AllSaveDIBImgM)>("AllSaveDIBImgM");
    decltype(&AllSaveImageWithAlpha) saveWithAlpha = layout.fn<decltype(&AllSaveImageWithAlpha)>("AllSaveImageWithAlpha");
    decltype(&AllEncodeImg) encodeImg = layout.fn<decltype(&AllEncodeImg)>("AllEncodeImg");
    decltype(&AllSetSaveOption) setSaveOption = layout.fn<decltype(&AllSetSaveOption)>("AllSetSaveOption");
    decltype(&AllSetReadOption) setReadOption = layout.fn<decltype(&AllSetReadOption)>("AllSetReadOption");
    decltype(&AllGetFileName) fileName = layout.fn<decltype(&AllGetFileName)>("AllGetFileName");
    std::string path(const char *name) const { return layout.dir() + name; }
};

class Saving : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *name : {"vykjpg32.dll", "vyktga32.dll", "vyktif32.dll", "vykpcd32.dll", "vykbmp32.dll"})
            layout.addPlugin(name);
        layout.load();
        save = std::make_unique<Saver>(Saver{layout});
    }
    void TearDown() override { SetEnvironmentVariableA("DAVORA_TEST_SAVE", nullptr); }
    Strings filesBesidePlugins() {
        Strings out;
        for (const std::string &name : Sorted(layout.files())) {
            if (name.find(".dll") == std::string::npos && name != "calls.log") out.push_back(name);
        }
        return out;
    }
    Layout layout;
    std::unique_ptr<Saver> save;  // the library's entry points, once it is loaded
};

TEST_F(Saving, TargetReplacedOnlyOnSuccessAndNoTemporaryFileLeft) {
    layout.addFile("photo.jpg", "OLD");
    layout.addFile("vyk#1#2!.jpg", "MINE");
    GlobalDib dib(8);
    DibBuffer buffer = dib.buffer();
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "pixels-fail;");
    EXPECT_EQ(save->saveDIBImg(save->path("photo.jpg").c_str(), &buffer, 1064, nullptr), 0);
    EXPECT_EQ(layout.content("photo.jpg"), "OLD");
    EXPECT_EQ(filesBesidePlugins(), (Strings{"photo.jpg", "vyk#1#2!.jpg"}));

    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "");
    EXPECT_EQ(save->saveDIBImg(save->path("photo.jpg").c_str(), &buffer, 1064, nullptr), 1);
    EXPECT_EQ(layout.content("photo.jpg"), "H8;P1064;");
    EXPECT_EQ(layout.content("vyk#1#2!.jpg"), "MINE") << "a file the save does not own is never touched";
    EXPECT_EQ(filesBesidePlugins(), (Strings{"photo.jpg", "vyk#1#2!.jpg"}));
    EXPECT_STREQ(save->fileName(), "");
}

TEST_F(Saving, ReadOnlyTargetIsKept) {
    layout.addFile("locked.jpg", "OLD");
    SetFileAttributesA(save->path("locked.jpg").c_str(), FILE_ATTRIBUTE_READONLY);
    GlobalDib dib(24);
    DibBuffer buffer = dib.buffer();
    EXPECT_EQ(save->saveDIBImg(save->path("locked.jpg").c_str(), &buffer, 40, nullptr), 0);
    EXPECT_EQ(layout.content("locked.jpg"), "OLD");
    EXPECT_EQ(filesBesidePlugins(), Strings{"locked.jpg"});
}

TEST_F(Saving, PagesAreAppendedAndAFailedFirstPageLeavesNoFile) {
    GlobalDib dib(8);
    DibBuffer buffer = dib.buffer();
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "pixels-fail;");
    EXPECT_EQ(save->saveDIBImgM(save->path("pages.tif").c_str(), &buffer, 1064, nullptr), 0);
    EXPECT_EQ(filesBesidePlugins(), Strings{});
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "");
    EXPECT_EQ(save->saveDIBImgM(save->path("pages.tif").c_str(), &buffer, 1064, nullptr), 1);
    EXPECT_EQ(save->saveDIBImgM(save->path("pages.tif").c_str(), &buffer, 1064, nullptr), 1);
    EXPECT_EQ(layout.content("pages.tif"), "M8;P1064;M8;P1064;");
}

TEST_F(Saving, AlphaStatusValues) {
    layout.addFile("a.xyz", "OLD");
    layout.addFile("a.tga", "OLD");
    GlobalDib dib(32);
    DibBuffer buffer = dib.buffer();
    auto lastError = layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode");
    EXPECT_EQ(save->saveWithAlpha(save->path("a.xyz").c_str(), &buffer, 40, 0, 0, nullptr), 0);
    EXPECT_EQ(lastError(), 4);
    EXPECT_EQ(layout.content("a.xyz"), "OLD");
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "pixels-fail;error=5;");
    EXPECT_EQ(save->saveWithAlpha(save->path("a.tga").c_str(), &buffer, 40, 0, 0, nullptr), 0);
    EXPECT_EQ(layout.content("a.tga"), "OLD");
    EXPECT_EQ(lastError(), 5);
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "");
    EXPECT_EQ(save->saveWithAlpha(save->path("a.tga").c_str(), &buffer, 40, 0, 0, nullptr), 1);
    EXPECT_EQ(layout.content("a.tga"), "A32;Q;");
    EXPECT_EQ(save->saveWithAlpha(nullptr, &buffer, 40, 0, 0, nullptr), 0);
    EXPECT_EQ(filesBesidePlugins(), (Strings{"a.tga", "a.xyz"}));
}

// A save that fails before or outside the plug-in says why: AllGetErrorCode would
// otherwise ask a plug-in that never ran, and answer 0.
TEST_F(Saving, FailuresOutsideThePluginHaveTheirCodes) {
    auto lastError = layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode");
    auto saveImg = layout.fn<decltype(&AllSaveImg)>("AllSaveImg");
    layout.addFile("locked.jpg", "OLD");
    SetFileAttributesA(save->path("locked.jpg").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryA(save->path("folder.jpg").c_str(), nullptr));
    GlobalDib dib(8);
    DibBuffer buffer = dib.buffer();
    BITMAPINFOHEADER info = {40, 4, 2, 1, 8, 0, 0, 0, 0, 0, 0};
    const std::string missing = save->path("missing\\photo.jpg");
    const std::string tooLong = save->path((std::string(300, 'n') + ".jpg").c_str());
    GlobalDib oneBit(1);
    DibBuffer oneBitBuffer = oneBit.buffer();

    EXPECT_EQ(save->saveDIBImg(save->path("photo.jpg").c_str(), &oneBitBuffer, 48, nullptr), 0);
    EXPECT_EQ(lastError(), 8) << "the depth refused, as before";
    struct Row {
        const char *name;
        std::function<int32_t()> save;
        int32_t code;
    } rows[] = {
        {"missing folder", [&] { return save->saveDIBImg(missing.c_str(), &buffer, 1064, nullptr); }, 3},
        {"read-only target", [&] { return save->saveDIBImg(save->path("locked.jpg").c_str(), &buffer, 1064, nullptr); }, 3},
        {"a folder in the way", [&] { return save->saveDIBImg(save->path("folder.jpg").c_str(), &buffer, 1064, nullptr); }, 3},
        {"name too long", [&] { return save->saveDIBImg(tooLong.c_str(), &buffer, 1064, nullptr); }, 3},
        {"no plug-in for the format", [&] { return save->saveDIBImg(save->path("photo.png").c_str(), &buffer, 1064, nullptr); }, 4},
        {"image save into a missing folder", [&] { return saveImg(missing.c_str(), &buffer, &info, nullptr, nullptr); }, 3},
        {"page save into a missing folder", [&] { return save->saveDIBImgM(missing.c_str(), &buffer, 1064, nullptr); }, 3},
        {"encoding into a missing folder",
         [&] {
             void *bits = GlobalLock(dib.block);
             int32_t result = save->encodeImg(missing.c_str(), bits, 0x0300, 0, 0);
             GlobalUnlock(dib.block);
             return result;
         },
         3},
        {"encoding under a name too long", [&] { return save->encodeImg(tooLong.c_str(), &info, 0x0300, 0, 0); }, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.save(), 0);
        EXPECT_EQ(lastError(), row.code);
    }
    EXPECT_EQ(layout.content("locked.jpg"), "OLD");
    EXPECT_EQ(filesBesidePlugins(), Strings{"locked.jpg"}) << "no temporary file left";
    EXPECT_NE(GetFileAttributesA(save->path("folder.jpg").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    SetFileAttributesA(save->path("locked.jpg").c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(save->path("folder.jpg").c_str());
}

// A host's handler for structured exceptions, the __try/__except a host compiled with
// MSVC has: on the first pass it unwinds every frame below its own (which runs their
// unwind handlers) and resumes after the call it guards.
struct HostHandler {
    HostHandler *next;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
    void *resume[5];  // __builtin_setjmp's buffer
    DWORD caught;

    static EXCEPTION_DISPOSITION __cdecl Handle(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *) {
        if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
        auto *self = static_cast<HostHandler *>(frame);
        self->caught = record->ExceptionCode;
        RtlUnwind(frame, nullptr, record, nullptr);
        __builtin_longjmp(self->resume, 1);
    }
};

// Runs `call` under a HostHandler; the exception code it caught, 0 for none.
template <typename Call>
__attribute__((noinline)) DWORD CallAsAHostThatHandlesFaults(Call call) {
    volatile HostHandler frame{nullptr, HostHandler::Handle, {}, 0};
    auto *registration = const_cast<HostHandler *>(&frame);
    asm volatile("movl %%fs:0, %0" : "=r"(registration->next));
    asm volatile("movl %0, %%fs:0" : : "r"(registration) : "memory");
    if (__builtin_setjmp(registration->resume) == 0) call();
    asm volatile("movl %0, %%fs:0" : : "r"(registration->next) : "memory");
    return registration->caught;
}

TEST_F(Saving, APluginsFaultHandledByTheHostLeavesNothingHeldOrBehind) {
    layout.addFile("a.tga", "OLD");
    GlobalDib dib(32);
    DibBuffer buffer = dib.buffer();
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "fault;");
    std::string target = save->path("a.tga");
    DWORD caught = CallAsAHostThatHandlesFaults([&] { save->saveWithAlpha(target.c_str(), &buffer, 40, 0, 0, nullptr); });
    SetEnvironmentVariableA("DAVORA_TEST_SAVE", "");
    EXPECT_EQ(caught, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << "the fault goes on to the host";
    EXPECT_EQ(GlobalFlags(dib.block) & GMEM_LOCKCOUNT, 0u) << "the host's block is unlocked";
    EXPECT_EQ(layout.content("a.tga"), "OLD");
    EXPECT_EQ(filesBesidePlugins(), Strings{"a.tga"}) << "the temporary file is closed and deleted";
    EXPECT_STREQ(save->fileName(), "");
    EXPECT_EQ(layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode")(), 2);
    EXPECT_EQ(save->saveWithAlpha(target.c_str(), &buffer, 40, 0, 0, nullptr), 1) << "the library goes on working";
    EXPECT_EQ(layout.content("a.tga"), "A32;Q;");
}

TEST_F(Saving, EncodeChoosesThePluginByCodeAndClosesTheFile) {
    GlobalDib dib(24);
    void *bits = GlobalLock(dib.block);
    EXPECT_EQ(save->encodeImg(save->path("out.bmp").c_str(), bits, 0x0300, 0, 0), 66);
    GlobalUnlock(dib.block);
    EXPECT_EQ(layout.log().back(), "vykjpg32.dll vykEncodeImg code=768");
    EXPECT_TRUE(DeleteFileA(save->path("out.bmp").c_str())) << "the file is closed after the plug-in returns";
}

TEST_F(Saving, SubformatAndEncodingCodesTravelAsTheirLow16Bits) {
    layout.clearLog();
    EXPECT_EQ(layout.fn<decltype(&AllSetSubformat)>("AllSetSubformat")(0x7A0005), 1);
    EXPECT_EQ(layout.log().back(), "vyktif32.dll vykSetSubformat 5");
    GlobalDib dib(24);
    void *bits = GlobalLock(dib.block);
    save->encodeImg(save->path("out.bmp").c_str(), bits, 0x50300, 0, 0);
    GlobalUnlock(dib.block);
    EXPECT_EQ(layout.log().back(), "vykjpg32.dll vykEncodeImg code=768");
    DeleteFileA(save->path("out.bmp").c_str());
}

TEST_F(Saving, OptionRules) {
    layout.clearLog();
    EXPECT_EQ(save->setSaveOption(save->path("x.bmp").c_str(), 5), 0);
    EXPECT_EQ(layout.log(), Strings{}) << "x.bmp loads nothing";
    EXPECT_EQ(save->setSaveOption(save->path("x.jpg").c_str(), 5), 6);
    save->setReadOption(save->path("x.pcd").c_str(), 9);
    EXPECT_EQ(layout.log().back(), "vykpcd32.dll vykSetReadOption 9") << "the file need not exist";
    EXPECT_STREQ(save->fileName(), "");
}

}  // namespace
}  // namespace davora::integration
