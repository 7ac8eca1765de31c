// Probing asks every installed plug-in about a file, in table order (TIFF before GIF and
// PNG), until one recognises it: every codec must refuse every other format's files,
// the fixtures of all seven formats from other tools, and say so as NotRecognised, the
// answer that sends the library on to the next plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bmp/bmp_codec.h"
#include "codec_harness.h"
#include "gif/gif_codec.h"
#include "jpg/jpg_codec.h"
#include "pcx/pcx_codec.h"
#include "png/png_codec.h"
#include "tga/tga_codec.h"
#include "tif/tif_codec.h"

namespace vyk::testing {
namespace {

struct CodecRow {
    const char *extension;
    std::function<std::unique_ptr<Codec>()> make;
};

const std::vector<CodecRow> &Codecs() {
    static const std::vector<CodecRow> rows = {
        {".bmp", [] { return std::make_unique<BmpCodec>(); }}, {".pcx", [] { return std::make_unique<PcxCodec>(); }},
        {".tga", [] { return std::make_unique<TgaCodec>(); }}, {".tif", [] { return std::make_unique<TifCodec>(); }},
        {".gif", [] { return std::make_unique<GifCodec>(); }}, {".png", [] { return std::make_unique<PngCodec>(); }},
        {".jpg", [] { return std::make_unique<JpgCodec>(); }},
    };
    return rows;
}

// The fixtures of every format: the folders the three fixture scripts write.
std::vector<std::filesystem::path> EveryFixture() {
    std::vector<std::filesystem::path> files;
    for (const std::string &folder : {FixtureDir(), FixtureDir() + "-tifgif", FixtureDir() + "/png-jpg"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            std::string extension = entry.path().extension().string();
            for (const CodecRow &codec : Codecs()) {
                if (entry.is_regular_file() && extension == codec.extension) files.push_back(entry.path());
            }
        }
    }
    return files;
}

TEST(EveryCodec, RefusesEveryOtherFormatsFilesAsNotItsOwn) {
    const std::vector<std::filesystem::path> files = EveryFixture();
    for (const CodecRow &codec : Codecs()) {
        size_t theirs = 0;
        for (const std::filesystem::path &file : files) {
            if (file.extension().string() == codec.extension) continue;
            ++theirs;
            SCOPED_TRACE(file.filename().string() + " read as " + codec.extension);
            std::vector<uint8_t> bytes = ReadBytes(file.string());
            MemorySource source(bytes);
            Reader in(source);
            std::unique_ptr<Decoder> decoder;
            EXPECT_EQ(OpenImage(*codec.make(), in, 0, decoder), Error::NotRecognised);
        }
        EXPECT_GT(theirs, 20u) << codec.extension << ": the other formats' fixtures are missing";
    }
}

}  // namespace
}  // namespace vyk::testing
