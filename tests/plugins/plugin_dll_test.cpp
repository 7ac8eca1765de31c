// The built plug-in DLLs under Wine, called as DAVORA32.dll calls them: their exports,
// header and pixel reads of the fixtures into global and plain blocks, saves at every
// depth from every kind of DibBuffer, TGA's alpha entry points and save option,
// progress and abort; then the same files through the real DAVORA32.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "pcd/pcd_codec.h"
#include "layout.h"
#include "davora_dib.h"
#include "support/reduce.h"
#include "support/own_desktop.h"
#include "support/win32_io.h"
#include "vyk_plugin.h"
#include "wmf/wmf_codec.h"

namespace vyk::testing {
namespace {

using davora::integration::BinaryDir;
using davora::integration::Layout;

std::string WindowsFixture(const std::string &name) {
    std::string path = FixtureDir() + "/" + name;
    for (char &c : path) c = c == '/' ? '\\' : c;
    return path;
}

// vykwmf32.dll plays metafiles with GDI in this process: a desktop of its own, before
// any test makes a DC.
const bool kOwnDesktop = (davora::testing::UseOwnDesktop(), true);

// A DAVORA.INI whose metafile box is the codec table's, so that vykwmf32.dll renders
// what the table's codec does.
std::string TableMetafileSettings() {
    static const std::string path = [] {
        std::string ini = WindowsFixture("wmf/table-box.ini");
        std::unique_ptr<Codec> table = CodecFor("table.wmf");
        auto &codec = dynamic_cast<WmfCodec &>(*table);
        WritePrivateProfileStringA("WMF", "Width", std::to_string(codec.boxWidth()).c_str(), ini.c_str());
        WritePrivateProfileStringA("WMF", "Height", std::to_string(codec.boxHeight()).c_str(), ini.c_str());
        return ini;
    }();
    return path;
}

class Plugin {
  public:
    explicit Plugin(const std::string &name) : module_(LoadLibraryA((BinaryDir() + name).c_str())) {
        EXPECT_NE(module_, nullptr) << name;
        (void)kOwnDesktop;
        if (name == "vykwmf32.dll" && module_ != nullptr) {
            fn<VykSetDavoraIniPathFn>("vykSetDavoraIniPath")(TableMetafileSettings().c_str());
        }
    }
    ~Plugin() { FreeLibrary(module_); }
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    template <typename Fn>
    Fn fn(const char *name) const {
        auto address = reinterpret_cast<void (*)()>(GetProcAddress(module_, name));
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Fn>(address);
    }
    int32_t error() const { return fn<VykGetErrorFn>("vykGetError")(); }

  private:
    HMODULE module_;
};

std::string PluginFor(const std::string &fileName) { return "vyk" + fileName.substr(fileName.rfind('.') + 1) + "32.dll"; }

class File {
  public:
    File(const std::string &path, bool create)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ | (create ? GENERIC_WRITE : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
    }
    ~File() { CloseHandle(handle_); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

class GlobalBlock {
  public:
    explicit GlobalBlock(size_t size) : handle_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)), size_(size) {}
    ~GlobalBlock() { GlobalFree(handle_); }
    GlobalBlock(const GlobalBlock &) = delete;
    GlobalBlock &operator=(const GlobalBlock &) = delete;
    HGLOBAL get() const { return handle_; }
    std::vector<uint8_t> bytes() const {
        auto *data = static_cast<const uint8_t *>(GlobalLock(handle_));
        std::vector<uint8_t> copy(data, data + size_);
        GlobalUnlock(handle_);
        return copy;
    }
    void fill(const std::vector<uint8_t> &bytes) {
        std::memcpy(GlobalLock(handle_), bytes.data(), bytes.size());
        GlobalUnlock(handle_);
    }

  private:
    HGLOBAL handle_;
    size_t size_;
};

struct HeaderRead {
    int32_t result = 0;
    ImageHeader header{};
    Image image;  // as the header and its palette describe it
};

HeaderRead ReadHeader(const Plugin &plugin, HANDLE file) {
    HeaderRead read;
    read.result = plugin.fn<VykReadHeaderFn>("vykReadHeader")(file, &read.header, 1);
    if (read.result == 0) return read;
    read.image.width = read.header.width;
    read.image.height = read.header.height;
    read.image.depth = read.header.bitsPerPixel;
    read.image.xDpi = read.header.xDpi;
    read.image.yDpi = read.header.yDpi;
    if (read.header.palette != nullptr) {
        PALETTEENTRY entries[256];
        UINT count = GetPaletteEntries(read.header.palette, 0, 256, entries);
        for (UINT i = 0; i < count; ++i) {
            read.image.palette.push_back(RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 255});
        }
        DeleteObject(read.header.palette);
    }
    return read;
}

TEST(PluginDlls, ExportTheirEntryPointsUnderPlainNames) {
    const char *everyPlugin[] = {"vykReadHeader", "vykReadHeaderM", "vykReadDIBImg", "vykSaveHeader",
                                 "vykSaveDIBImg", "vykSetWaitingCallback", "vykGetError", "vykSetDavoraIniPath",
                                 "vykReadHeaderReduced", "vykReadDIBImgReduced", "vykGetOrientation"};
    const char *alpha[] = {"vykSetSaveOption", "vykReadAlpha", "vykReadImageWithAlpha", "vykSaveHeaderWithAlpha",
                           "vykSaveImageWithAlpha"};
    for (const char *name : {"vykbmp32.dll", "vykpcx32.dll", "vyktga32.dll", "vykwmf32.dll"}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA((BinaryDir() + name).c_str());
        ASSERT_NE(module, nullptr);
        for (const char *entry : everyPlugin) EXPECT_NE(GetProcAddress(module, entry), nullptr) << entry;
        bool tga = std::string(name) == "vyktga32.dll";
        for (const char *entry : alpha) EXPECT_EQ(GetProcAddress(module, entry) != nullptr, tga) << entry;
        EXPECT_EQ(GetProcAddress(module, "_vykReadHeader@12"), nullptr);
        FreeLibrary(module);
    }
}

TEST(PluginDlls, ReadEveryFixtureIntoAPackedDibBlock) {
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        Plugin plugin(PluginFor(fixture.name));
        File file(WindowsFixture(fixture.name), false);
        HeaderRead read = ReadHeader(plugin, file.get());
        ASSERT_NE(read.result, 0) << "error " << plugin.error();
        EXPECT_EQ(read.header.bytesPerLine, DibStride(read.header.width, read.header.bitsPerPixel));
        int32_t offset = 40 + 4 * static_cast<int32_t>(read.image.palette.size());
        size_t pixels = static_cast<size_t>(read.header.bytesPerLine) * static_cast<size_t>(read.header.height);
        GlobalBlock block(offset + pixels);
        DibBuffer buffer{static_cast<int32_t>(offset + pixels), 1, 0, block.get()};
        ASSERT_NE(plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &buffer, offset), 0) << plugin.error();
        std::vector<uint8_t> bytes = block.bytes();
        std::vector<uint8_t> rows(bytes.begin() + offset, bytes.end());
        Rgba expected = LoadRgba(FixtureDir() + "/" + fixture.name + ".rgba");
        // Neither the header nor a GDI palette carries alpha (only the alpha reads do):
        // the codec tells which fourth bytes and colours are.
        Image described = read.image;
        Image codec = Decode(*CodecFor(fixture.name), ReadBytes(FixtureDir() + "/" + fixture.name)).image;
        described.alpha = codec.alpha;
        for (size_t i = 0; i < described.palette.size() && i < codec.palette.size(); ++i) {
            described.palette[i].rgbReserved = codec.palette[i].rgbReserved;
        }
        EXPECT_LE(MaxChannelDifference(ToRgba(described, rows), expected), fixture.tolerance);
    }
}

TEST(PluginDlls, RefuseBlocksTheRowsDoNotFitAndWriteNothing) {
    Plugin plugin("vykbmp32.dll");
    File file(WindowsFixture("pil-24.bmp"), false);
    HeaderRead read = ReadHeader(plugin, file.get());
    ASSERT_NE(read.result, 0);
    size_t needed = static_cast<size_t>(read.header.bytesPerLine) * static_cast<size_t>(read.header.height);
    std::vector<uint8_t> block(needed + 64, 0xCC);
    struct Row {
        const char *name;
        DibBuffer buffer;
        int32_t offset;
    } rows[] = {
        {"one byte short", {static_cast<int32_t>(needed - 1), 0, 0, block.data()}, 0},
        {"offset pushes past the size", {static_cast<int32_t>(needed + 64), 0, 0, block.data()}, 65},
        {"negative offset", {static_cast<int32_t>(needed + 64), 0, 0, block.data()}, -4},
        {"a file handle", {static_cast<int32_t>(needed + 64), 2, 0, file.get()}, 0},
        {"no pointer", {static_cast<int32_t>(needed + 64), 0, 0, nullptr}, 0},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &row.buffer, row.offset), 0);
        EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::BadBuffer));
        EXPECT_EQ(block, std::vector<uint8_t>(needed + 64, 0xCC));
    }
    DibBuffer exact{static_cast<int32_t>(needed), 0, 0, block.data()};
    EXPECT_NE(plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &exact, 0), 0);
    EXPECT_EQ(plugin.error(), 0);
}

std::string WindowsPath(const std::filesystem::path &path) {
    std::string text = path.string();
    for (char &c : text) c = c == '/' ? '\\' : c;
    return text;
}

// The thumbnails' entry points of all seven DLLs give what their codecs give: the
// reduced header (its answer, size and depth), the reduced rows into a global block at
// an offset, and the orientation; a block a byte short and minimums below 1 fail with
// nothing written.  Over a few fixtures of each format and the reduced reads' own
// (oriented, paged, interlaced and 203x157 JPEG files).
TEST(PluginDlls, ReducedReadsAndOrientationAsTheirCodecsGiveThem) {
    struct Minimum {
        int32_t width, height;
    };
    const Minimum minimums[] = {{7, 5}, {1, 1}, {40, 30}, {60, 45}};
    constexpr int32_t kOffset = 8;
    for (const CodecRow &row : CodecTable()) {
        SCOPED_TRACE(row.extension);
        std::vector<std::filesystem::path> files = FixturesOf(row);
        files.resize(std::min<size_t>(files.size(), 3));
        for (std::filesystem::path &path : CodecFilesIn(FixtureDir() + "/reduced")) {
            if (FindRow(path.filename().string()) == &row) files.push_back(std::move(path));
        }
        Plugin plugin("vyk" + std::string(row.extension) + "32.dll");
        auto readHeader = plugin.fn<VykReadHeaderReducedFn>("vykReadHeaderReduced");
        auto readPixels = plugin.fn<VykReadDIBImgReducedFn>("vykReadDIBImgReduced");
        auto orientation = plugin.fn<VykGetOrientationFn>("vykGetOrientation");
        for (const std::filesystem::path &path : files) {
            SCOPED_TRACE(path.filename().string());
            std::vector<uint8_t> bytes = ReadBytes(path.string());
            File file(WindowsPath(path), false);
            MemorySource tagged(bytes);
            EXPECT_EQ(orientation(file.get()), ReadOrientation(*row.make(), tagged));
            for (Minimum minimum : minimums) {
                SCOPED_TRACE(std::to_string(minimum.width) + "x" + std::to_string(minimum.height));
                MemorySource source(bytes);
                Reader in(source);
                std::unique_ptr<Decoder> decoder;
                Reduction plan;
                Error opened = OpenReduced(*row.make(), in, minimum.width, minimum.height, decoder, plan);
                ImageHeader header{};
                int32_t kind = readHeader(file.get(), &header, minimum.width, minimum.height);
                if (opened != Error::None) {
                    EXPECT_EQ(kind, 0);
                    EXPECT_EQ(plugin.error(), static_cast<int32_t>(opened));
                    continue;
                }
                EXPECT_EQ(kind, plan.image.alpha ? VYK_REDUCED_ALPHA : VYK_REDUCED_OPAQUE);
                EXPECT_EQ(header.width, plan.image.width);
                EXPECT_EQ(header.height, plan.image.height);
                EXPECT_EQ(header.bitsPerPixel, 32);
                EXPECT_EQ(header.palette, nullptr);
                size_t size = kOffset + static_cast<size_t>(plan.image.width) * plan.image.height * 4;
                std::vector<uint8_t> expected(size, 0);
                MemorySource again(bytes);
                Progress progress(nullptr);
                ASSERT_EQ(ReadReducedIntoBlock(*row.make(), again, minimum.width, minimum.height, expected.data(), size,
                                               kOffset, progress),
                          Error::None);
                GlobalBlock block(size), small(size - 1);
                DibBuffer whole{static_cast<int32_t>(size), 1, 0, block.get()};
                DibBuffer short1{static_cast<int32_t>(size - 1), 1, 0, small.get()};
                EXPECT_EQ(readPixels(file.get(), &whole, kOffset, minimum.width, minimum.height), 1) << plugin.error();
                EXPECT_EQ(block.bytes(), expected);
                EXPECT_EQ(readPixels(file.get(), &short1, kOffset, minimum.width, minimum.height), 0);
                EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::BadBuffer));
                EXPECT_EQ(small.bytes(), std::vector<uint8_t>(size - 1, 0));
            }
            ImageHeader header{};
            EXPECT_EQ(readHeader(file.get(), &header, 0, 5), 0);
            EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::BadArgument));
        }
    }
}

// A packed DIB of `image` with its colour table and bottom-up `rows`.
std::vector<uint8_t> PackedDib(const Image &image, const std::vector<uint8_t> &rows) {
    BITMAPINFOHEADER info{40, image.width, image.height, 1, image.depth, 0, static_cast<DWORD>(rows.size()),
                          davora::PelsPerMetre(image.xDpi, image.depth),
                          davora::PelsPerMetre(image.yDpi, image.depth), static_cast<DWORD>(image.palette.size()), 0};
    std::vector<uint8_t> dib(sizeof info);
    std::memcpy(dib.data(), &info, sizeof info);
    for (const RGBQUAD &colour : image.palette) {
        dib.insert(dib.end(), {colour.rgbBlue, colour.rgbGreen, colour.rgbRed, 0});
    }
    dib.insert(dib.end(), rows.begin(), rows.end());
    return dib;
}

Image SaveImage(uint16_t depth) {
    Image image;
    image.width = 13;
    image.height = 4;
    image.depth = depth;
    image.xDpi = image.yDpi = 96;
    image.alpha = depth == 32;
    if (depth <= 8) {
        for (size_t i = 0; i < (size_t{1} << depth); ++i) {
            image.palette.push_back(RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                                            static_cast<uint8_t>(255 - i), 255});
        }
    }
    return image;
}

std::vector<uint8_t> SaveRows(const Image &image) {
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> rows(stride * static_cast<size_t>(image.height));
    size_t bits = static_cast<size_t>(image.width) * image.depth;
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        for (size_t i = 0; i < bits / 8; ++i) rows[y * stride + i] = static_cast<uint8_t>(y * 61 + i * 17);
    }
    return rows;
}

std::string TempPath(const std::string &name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "vyk-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Header and pixels read back through the plug-in.
HeaderRead ReadBack(const Plugin &plugin, const std::string &path, std::vector<uint8_t> &rows) {
    File file(path, false);
    HeaderRead read = ReadHeader(plugin, file.get());
    if (read.result == 0) return read;
    rows.assign(static_cast<size_t>(read.header.bytesPerLine) * static_cast<size_t>(read.header.height), 0);
    DibBuffer buffer{static_cast<int32_t>(rows.size()), 0, 0, rows.data()};
    read.result = plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &buffer, 0);
    return read;
}

TEST(PluginDlls, SaveAtEveryDepthFromEveryKindOfBlock) {
    const std::pair<const char *, std::vector<uint16_t>> plugins[] = {
        {"bmp", {1, 4, 8, 24, 32}}, {"pcx", {1, 4, 8, 24, 32}}, {"tga", {8, 24, 32}}};
    for (const auto &[format, depths] : plugins) {
        Plugin plugin(std::string("vyk") + format + "32.dll");
        for (uint16_t depth : depths) {
            for (uint16_t kind : {0, 1, 2}) {
                SCOPED_TRACE(std::string(format) + " at " + std::to_string(depth) + " bits, kind " +
                             std::to_string(kind));
                Image image = SaveImage(depth);
                std::vector<uint8_t> rows = SaveRows(image);
                std::vector<uint8_t> dib = PackedDib(image, rows);
                auto pixelOffset = static_cast<int32_t>(dib.size() - rows.size());
                GlobalBlock global(dib.size());
                global.fill(dib);
                std::string source = TempPath("source.dib");
                WriteBytes(source, dib);
                HFILE hfile = _lopen(source.c_str(), OF_READ);
                DibBuffer buffer{0, kind, 0, kind == 1 ? global.get()
                                             : kind == 2 ? reinterpret_cast<HANDLE>(static_cast<intptr_t>(hfile))
                                                         : dib.data()};

                BITMAPINFOHEADER info;
                std::memcpy(&info, dib.data(), sizeof info);
                ImageHeader header;
                davora::BitmapInfoToHeader(header, info);
                HPALETTE palette = MakePalette(image.palette);
                std::string target = TempPath(std::string("saved.") + format);
                {
                    File out(target, true);
                    header.palette = palette;
                    ASSERT_NE(plugin.fn<VykSaveHeaderFn>("vykSaveHeader")(out.get(), &header, palette, 0), 0)
                        << plugin.error();
                    ASSERT_NE(plugin.fn<VykSaveDIBImgFn>("vykSaveDIBImg")(out.get(), &buffer, pixelOffset), 0)
                        << plugin.error();
                }
                _lclose(hfile);
                DeleteFileA(source.c_str());
                if (palette != nullptr) DeleteObject(palette);

                std::vector<uint8_t> back;
                HeaderRead read = ReadBack(plugin, target, back);
                DeleteFileA(target.c_str());
                ASSERT_NE(read.result, 0) << plugin.error();
                uint16_t readDepth = std::string(format) == "pcx" && depth == 32 ? 24 : depth;
                ASSERT_EQ(read.header.bitsPerPixel, readDepth);
                if (readDepth == depth) {
                    EXPECT_EQ(back, rows);
                }
            }
        }
    }
}

// A host's plain address with the block's size: a header that claims more rows than
// the block holds is refused, nothing read past it and nothing written.
TEST(PluginDlls, SaveFromAnAddressTakesNoMoreThanItsSizeHolds) {
    Plugin plugin("vykbmp32.dll");
    Image image = SaveImage(24);
    std::vector<uint8_t> rows = SaveRows(image);
    std::vector<uint8_t> dib = PackedDib(image, rows);
    auto pixelOffset = static_cast<int32_t>(dib.size() - rows.size());
    BITMAPINFOHEADER info;
    std::memcpy(&info, dib.data(), sizeof info);
    ImageHeader header;
    davora::BitmapInfoToHeader(header, info);
    for (auto [size, saved] : {std::pair<size_t, bool>{dib.size() - 1, false}, {dib.size(), true}, {0, true}}) {
        SCOPED_TRACE(size);
        std::string target = TempPath("address.bmp");
        {
            File out(target, true);
            DibBuffer buffer{static_cast<int32_t>(size), 0, 0, dib.data()};
            ASSERT_NE(plugin.fn<VykSaveHeaderFn>("vykSaveHeader")(out.get(), &header, nullptr, 0), 0) << plugin.error();
            EXPECT_EQ(plugin.fn<VykSaveDIBImgFn>("vykSaveDIBImg")(out.get(), &buffer, pixelOffset) != 0, saved);
        }
        EXPECT_EQ(ReadBytes(target).empty(), !saved);
        DeleteFileA(target.c_str());
    }
}

TEST(PluginDlls, TgaSavesAndReadsAlpha) {
    Plugin plugin("vyktga32.dll");
    Image image = SaveImage(32);
    std::vector<uint8_t> rows = SaveRows(image);
    std::vector<uint8_t> dib = PackedDib(image, rows);
    GlobalBlock global(dib.size());
    global.fill(dib);
    for (int32_t option : {0, 1}) {
        for (uint16_t kind : {1, 3}) {
            SCOPED_TRACE("rle " + std::to_string(option) + ", kind " + std::to_string(kind));
            ASSERT_EQ(plugin.fn<VykSetOptionFn>("vykSetSaveOption")(option), 1);
            DibBuffer buffer{0, kind, 0, kind == 1 ? global.get() : static_cast<HANDLE>(dib.data())};
            std::string target = TempPath("alpha.tga");
            {
                File out(target, true);
                ASSERT_NE(plugin.fn<VykSaveHeaderWithAlphaFn>("vykSaveHeaderWithAlpha")(out.get(), dib.data()), 0);
                ASSERT_NE(plugin.fn<VykSaveImageWithAlphaFn>("vykSaveImageWithAlpha")(out.get(), &buffer, 40, 0, 0), 0)
                    << plugin.error();
            }
            EXPECT_EQ(ReadBytes(target)[2], option == 1 ? 10 : 2);

            File in(target, false);
            const size_t alphaStride = 16;  // 13 bytes padded to 4
            std::vector<uint8_t> alpha(7 + alphaStride * 4, 0xCC);
            DibBuffer alphaBuffer{static_cast<int32_t>(alpha.size()), 0, 0, alpha.data()};
            ASSERT_NE(plugin.fn<VykReadAlphaFn>("vykReadAlpha")(in.get(), &alphaBuffer, 7), 0) << plugin.error();
            std::vector<uint8_t> bgra(13 * 4 * 4);
            DibBuffer bgraBuffer{static_cast<int32_t>(bgra.size()), 0, 0, bgra.data()};
            ASSERT_NE(plugin.fn<VykReadImageWithAlphaFn>("vykReadImageWithAlpha")(in.get(), &bgraBuffer, 0, 0, 0), 0);
            DeleteFileA(target.c_str());
            EXPECT_EQ(bgra, rows);  // 13 * 4 bytes a row: no padding
            for (size_t y = 0; y < 4; ++y) {
                for (size_t x = 0; x < 16; ++x) {
                    uint8_t want = x < 13 ? rows[y * 52 + 4 * x + 3] : 0;
                    EXPECT_EQ(alpha[7 + y * alphaStride + x], want) << x << "," << y;
                }
            }
        }
    }
    EXPECT_EQ(plugin.fn<VykSetOptionFn>("vykSetSaveOption")(7), 0);
    std::vector<uint8_t> grey = PackedDib(SaveImage(8), SaveRows(SaveImage(8)));
    File out(TempPath("refused.tga"), true);
    EXPECT_EQ(plugin.fn<VykSaveHeaderWithAlphaFn>("vykSaveHeaderWithAlpha")(out.get(), grey.data()), 0);
    EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::BadDepth));
    DibBuffer buffer{0, 3, 0, grey.data()};
    EXPECT_EQ(plugin.fn<VykSaveImageWithAlphaFn>("vykSaveImageWithAlpha")(out.get(), &buffer, 40, 0, 0), 0);
    EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::NoHeader));
    DeleteFileA(TempPath("refused.tga").c_str());
}

std::vector<uint32_t> g_reports;
bool g_stop = false;
int32_t WINAPI Record(uint32_t, uint32_t, uint32_t current) {
    g_reports.push_back(current);
    return g_stop && current > 0 ? 1 : 0;
}

TEST(PluginDlls, ReportProgressAndStopWhenTheHostSaysSo) {
    Plugin plugin("vykpcx32.dll");
    File file(WindowsFixture("pil-24.pcx"), false);
    std::vector<uint8_t> rows(40 * 7);
    DibBuffer buffer{static_cast<int32_t>(rows.size()), 0, 0, rows.data()};
    plugin.fn<VykSetWaitingCallbackFn>("vykSetWaitingCallback")(Record);
    for (bool stop : {false, true}) {
        g_reports.clear();
        g_stop = stop;
        int32_t result = plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &buffer, 0);
        ASSERT_FALSE(g_reports.empty());
        EXPECT_EQ(g_reports.front(), 0u);
        if (stop) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(plugin.error(), static_cast<int32_t>(Error::Aborted));
            EXPECT_EQ(g_reports, (std::vector<uint32_t>{0, g_reports[1], 100})) << "stopped, then closed";
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(g_reports.back(), 100u);
        }
    }
    plugin.fn<VykSetWaitingCallbackFn>("vykSetWaitingCallback")(nullptr);
}

// A layout of DAVORA32.dll with the real plug-ins beside it.
class RealPluginLayout {
  public:
    RealPluginLayout() {
        for (const char *name : {"vykbmp32.dll", "vykpcx32.dll", "vyktga32.dll", "vykpcd32.dll"}) {
            std::string path = layout.dir() + name;
            EXPECT_TRUE(CopyFileA((BinaryDir() + name).c_str(), path.c_str(), FALSE)) << path;
            files_.push_back(path);
        }
        layout.load();
    }
    ~RealPluginLayout() {
        layout.unload();
        for (const std::string &path : files_) DeleteFileA(path.c_str());
    }
    RealPluginLayout(const RealPluginLayout &) = delete;
    RealPluginLayout &operator=(const RealPluginLayout &) = delete;

    // A file of this layout, removed with it.
    std::string file(const std::string &name) {
        files_.push_back(layout.dir() + name);
        return files_.back();
    }

    Layout layout;

  private:
    std::vector<std::string> files_;
};

// Metafiles GDI itself recorded (lines, fills, text, a DIB; plain, with the window set
// in the records, and placeable, the Aldus header put before the same records), read
// through vykwmf32.dll at the default box and at the one a DAVORA.INI of the test's
// holds.  Each rendering is left beside its metafile (NAME.WxH.rgba) for
// check_wmf_recorded.py, which compares libwmf's rendering at the same size.
std::vector<uint8_t> RecordWithGdi() {
    HDC dc = CreateMetaFileA(nullptr);
    EXPECT_NE(dc, nullptr);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 400, 200, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(30, 120, 200));
    HPEN pen = CreatePen(PS_SOLID, 6, RGB(200, 30, 30));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, 20, 20, 180, 120);
    // An outline: libwmf, which check_wmf_recorded.py compares with, leaves ellipses unfilled.
    HGDIOBJ filled = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 220, 40, 380, 180);
    SelectObject(dc, filled);
    MoveToEx(dc, 10, 190, nullptr);
    LineTo(dc, 390, 150);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 30, 140, "Metafile", 8);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 48, 0, 0, 0, 0};  // GDI records biSizeImage bytes
    std::vector<uint8_t> bits(4 * 12);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
    StretchDIBits(dc, 300, 10, 80, 20, 0, 0, 4, 4, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    HMETAFILE metafile = CloseMetaFile(dc);
    UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
    std::vector<uint8_t> bytes(size);
    GetMetaFileBitsEx(metafile, size, bytes.data());
    DeleteMetaFile(metafile);
    return bytes;
}

std::vector<uint8_t> Placeable(const std::vector<uint8_t> &records, int16_t right, int16_t bottom) {
    std::vector<uint8_t> file(22, 0);
    PutLe32(file.data(), 0x9AC6CDD7);
    PutLe16(file.data() + 10, static_cast<uint16_t>(right));
    PutLe16(file.data() + 12, static_cast<uint16_t>(bottom));
    PutLe16(file.data() + 14, 96);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= Le16(file.data() + i);
    PutLe16(file.data() + 20, checksum);
    file.insert(file.end(), records.begin(), records.end());
    return file;
}

TEST(PluginDlls, MetafilesGdiRecordedRenderAtTheSettingsBox) {
    davora::testing::UseOwnDesktop();
    std::string folder = FixtureDir() + "/wmf/recorded";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> records = RecordWithGdi();
    ASSERT_GT(records.size(), 18u);
    WriteBytes(folder + "/recorded-plain.wmf", records);
    WriteBytes(folder + "/recorded-placeable.wmf", Placeable(records, 400, 200));
    std::string ini = WindowsFixture("wmf/recorded/DAVORA.INI");
    DeleteFileA(ini.c_str());
    ASSERT_TRUE(WritePrivateProfileStringA("WMF", "Width", "300", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("WMF", "Height", "90", ini.c_str()));
    Plugin plugin("vykwmf32.dll");
    auto setIni = plugin.fn<VykSetDavoraIniPathFn>("vykSetDavoraIniPath");
    struct Box {
        const char *settings;
        int32_t width, height;
    } boxes[] = {{"", 600, 300}, {ini.c_str(), 180, 90}};
    std::map<std::string, std::vector<uint8_t>> renderings;
    for (const char *name : {"recorded-plain.wmf", "recorded-placeable.wmf"}) {
        for (const Box &box : boxes) {
            SCOPED_TRACE(std::string(name) + " in the box of " + (box.settings[0] == 0 ? "no settings" : "DAVORA.INI"));
            setIni(box.settings);
            File file(WindowsFixture("wmf/recorded/" + std::string(name)), false);
            HeaderRead read = ReadHeader(plugin, file.get());
            ASSERT_NE(read.result, 0) << "error " << plugin.error();
            EXPECT_EQ(read.header.width, box.width);
            EXPECT_EQ(read.header.height, box.height);
            ASSERT_EQ(read.header.bitsPerPixel, 24);
            size_t pixels = static_cast<size_t>(read.header.bytesPerLine) * static_cast<size_t>(read.header.height);
            std::vector<uint8_t> rows(pixels, 0xCC);
            DibBuffer buffer{static_cast<int32_t>(pixels), 0, 0, rows.data()};
            ASSERT_NE(plugin.fn<VykReadDIBImgFn>("vykReadDIBImg")(file.get(), &buffer, 0), 0) << plugin.error();
            // The plain file's window is the placeable one's box: the same picture.  libwmf
            // sizes a plain file by its own guess, so only the placeable one goes to it.
            std::string rendering = folder + "/recorded-placeable.wmf." + std::to_string(box.width) + "x" +
                                    std::to_string(box.height) + ".rgba";
            if (std::string(name) == "recorded-plain.wmf") {
                renderings[box.settings] = rows;
                continue;
            }
            EXPECT_EQ(rows, renderings[box.settings]);
            SaveRgba(rendering, ToRgba(read.image, rows));
        }
    }
}

using AllReadHeaderFn = int32_t(WINAPI *)(const char *, BITMAPINFOHEADER *);
using AllReadDIBImgFn = int32_t(WINAPI *)(const char *, DibBuffer *, int32_t, WaitingCallback);
using AllSaveDIBImgFn = int32_t(WINAPI *)(const char *, DibBuffer *, int32_t, WaitingCallback);
using AllReadDIBHandleFn = HGLOBAL(WINAPI *)(const char *, WaitingCallback);

// The packed DIB of a file as the library reads it: header, then the pixels at the
// offset a packed DIB has them.
std::vector<uint8_t> ReadThroughLibrary(const Layout &layout, const std::string &path, BITMAPINFOHEADER &info) {
    if (layout.fn<AllReadHeaderFn>("AllReadHeader")(path.c_str(), &info) == 0) return {};
    int32_t offset = 40 + 4 * static_cast<int32_t>(info.biClrUsed);
    GlobalBlock block(static_cast<size_t>(offset) + info.biSizeImage);
    DibBuffer buffer{static_cast<int32_t>(offset + info.biSizeImage), 1, 0, block.get()};
    if (layout.fn<AllReadDIBImgFn>("AllReadDIBImg")(path.c_str(), &buffer, offset, nullptr) == 0) return {};
    std::vector<uint8_t> bytes = block.bytes();
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.end());
}

TEST(ThroughTheLibrary, FilesOfOtherToolsReadThroughDavora32) {
    RealPluginLayout layout;
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        BITMAPINFOHEADER info{};
        std::vector<uint8_t> rows = ReadThroughLibrary(layout.layout, WindowsFixture(fixture.name), info);
        ASSERT_FALSE(rows.empty());
        Decoded direct = Decode(*CodecFor(fixture.name), ReadBytes(FixtureDir() + "/" + fixture.name));
        EXPECT_EQ(info.biBitCount, direct.image.depth);
        EXPECT_EQ(rows, direct.rows);
    }
    // A TGA file under a BMP name: the BMP plug-in refuses it, probing finds the TGA one.
    std::string misnamed = layout.file("really-a-tga.bmp");
    ASSERT_TRUE(CopyFileA(WindowsFixture("pil-24.tga").c_str(), misnamed.c_str(), FALSE));
    BITMAPINFOHEADER info{};
    EXPECT_FALSE(ReadThroughLibrary(layout.layout, misnamed, info).empty());
    EXPECT_EQ(info.biBitCount, 24);
}

using AllSetReadOptionFn = void(WINAPI *)(const char *, int32_t);

// The Photo CD read option handed over for a file that does not exist yet (the format
// is then known from the name alone) holds for the reads that follow, of any file, until
// it is set again; a resolution the file lacks reads as the largest it holds below it.
TEST(ThroughTheLibrary, PhotoCdReadsAtTheResolutionTheReadOptionChose) {
    RealPluginLayout layout;
    auto setReadOption = layout.layout.fn<AllSetReadOptionFn>("AllSetReadOption");
    ASSERT_NE(setReadOption, nullptr);
    const std::string notYet = layout.file("not-yet.pcd");
    struct Row {
        int32_t option;
        const char *file;
        int32_t width, height;
    };
    const Row rows[] = {{1, "mk-16base.pcd", 192, 128},  {5, "mk-16base.pcd", 3072, 2048},
                        {5, "im-portrait.pcd", 512, 768}, {4, "mk-4base.pcd", 1536, 1024},
                        {2, "im-portrait.pcd", 256, 384}, {0, "mk-16base.pcd", 768, 512}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.file) + " after option " + std::to_string(row.option));
        setReadOption(notYet.c_str(), row.option);
        BITMAPINFOHEADER info{};
        std::string path = WindowsFixture(std::string("pcd/") + row.file);
        std::vector<uint8_t> read = ReadThroughLibrary(layout.layout, path, info);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(info.biWidth, row.width);
        EXPECT_EQ(info.biHeight, row.height);
        EXPECT_EQ(info.biBitCount, 24);
        PcdCodec codec;
        codec.setReadOption(row.option);
        EXPECT_EQ(read, Decode(codec, ReadBytes(FixtureDir() + "/pcd/" + row.file)).rows);
    }
    EXPECT_EQ(GetFileAttributesA(notYet.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ThroughTheLibrary, EveryDepthEachPluginSavesRoundTrips) {
    RealPluginLayout layout;
    auto save = layout.layout.fn<AllSaveDIBImgFn>("AllSaveDIBImg");
    auto readHandle = layout.layout.fn<AllReadDIBHandleFn>("AllReadDIBHandle");
    if (save == nullptr || readHandle == nullptr) GTEST_SKIP() << "DAVORA32.dll does not save yet";
    const std::pair<const char *, std::vector<uint16_t>> plugins[] = {
        {"bmp", {1, 4, 8, 24, 32}}, {"pcx", {1, 4, 8, 24, 32}}, {"tga", {8, 24, 32}}};
    for (const auto &[format, depths] : plugins) {
        for (uint16_t depth : depths) {
            SCOPED_TRACE(std::string(format) + " at " + std::to_string(depth));
            Image image = SaveImage(depth);
            std::vector<uint8_t> rows = SaveRows(image);
            std::vector<uint8_t> dib = PackedDib(image, rows);
            std::string target = layout.file(std::string("saved.") + format);
            DibBuffer buffer{static_cast<int32_t>(dib.size()), 0, 0, dib.data()};
            ASSERT_NE(save(target.c_str(), &buffer, static_cast<int32_t>(dib.size() - rows.size()), nullptr), 0);
            uint16_t readDepth = std::string(format) == "pcx" && depth == 32 ? 24 : depth;
            if (readDepth == 32) {  // AllReadDIBHandle takes no 32-bit images
                BITMAPINFOHEADER info{};
                EXPECT_EQ(ReadThroughLibrary(layout.layout, target, info), rows);
                continue;
            }
            HGLOBAL handle = readHandle(target.c_str(), nullptr);
            ASSERT_NE(handle, nullptr);
            auto *back = static_cast<const uint8_t *>(GlobalLock(handle));
            BITMAPINFOHEADER info;
            std::memcpy(&info, back, sizeof info);
            EXPECT_EQ(info.biBitCount, readDepth);
            bool keepsResolution = std::string(format) != "tga";  // TGA has no field for it
            EXPECT_EQ(info.biXPelsPerMeter, keepsResolution ? davora::PelsPerMetre(96, readDepth) : 0);
            if (readDepth == depth) {
                EXPECT_EQ(std::vector<uint8_t>(back, back + dib.size()).size(), GlobalSize(handle));
                EXPECT_EQ(std::memcmp(back + 40, dib.data() + 40, dib.size() - 40), 0);
            }
            GlobalUnlock(handle);
            GlobalFree(handle);
        }
    }
}

}  // namespace
}  // namespace vyk::testing
