// The plug-in tests' shared helpers.
#include "codec_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <iterator>
#include <utility>

namespace vyk::testing {

std::string FixtureDir() { return VYK_FIXTURE_DIR; }

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

Header ReadHeader(const Codec &codec, const std::vector<uint8_t> &file, int32_t page) {
    Header header;
    MemorySource source(file);
    Reader in(source);
    std::unique_ptr<Decoder> decoder;
    header.error = OpenImage(codec, in, page, decoder);
    if (header.error != Error::None) return header;
    header.image = decoder->image;
    header.subformat = decoder->subformat;
    return header;
}

Decoded Decode(const Codec &codec, const std::vector<uint8_t> &file, RowLayout layout, int32_t page) {
    Decoded decoded;
    Header header = ReadHeader(codec, file, page);
    decoded.error = header.error;
    if (decoded.error != Error::None) return decoded;
    decoded.image = std::move(header.image);
    // A damaged header may ask for a block the 32-bit test process cannot have: the
    // library's own allocation fails then, and the read with it.
    try {
        decoded.rows.assign(static_cast<size_t>(LayoutStride(decoded.image, layout) * decoded.image.height), 0);
    } catch (const std::bad_alloc &) {
        decoded.error = Error::NoMemory;
        return decoded;
    }
    MemorySource again(file);
    Progress progress(nullptr);
    decoded.error = ReadIntoBlock(codec, again, page, layout, decoded.rows.data(), decoded.rows.size(), 0, progress);
    return decoded;
}

Rgba ToRgba(const Image &image, const std::vector<uint8_t> &dibRows) {
    Rgba rgba{image.width, image.height, {}};
    auto stride = static_cast<size_t>(DibStride(image.width, image.depth));
    std::vector<uint8_t> bgra(static_cast<size_t>(image.width) * 4);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        ConvertRow(image, dibRows.data() + static_cast<size_t>(y) * stride, RowLayout::Bgra, bgra.data());
        for (size_t x = 0; x < bgra.size(); x += 4) {
            rgba.pixels.insert(rgba.pixels.end(), {bgra[x + 2], bgra[x + 1], bgra[x], bgra[x + 3]});
        }
    }
    return rgba;
}

Rgba LoadRgba(const std::string &path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    Rgba rgba;
    if (bytes.size() < 8) return rgba;
    rgba.width = static_cast<int32_t>(Le32(bytes.data()));
    rgba.height = static_cast<int32_t>(Le32(bytes.data() + 4));
    rgba.pixels.assign(bytes.begin() + 8, bytes.end());
    return rgba;
}

void SaveRgba(const std::string &path, const Rgba &rgba) {
    std::vector<uint8_t> bytes(8);
    PutLe32(bytes.data(), static_cast<uint32_t>(rgba.width));
    PutLe32(bytes.data() + 4, static_cast<uint32_t>(rgba.height));
    bytes.insert(bytes.end(), rgba.pixels.begin(), rgba.pixels.end());
    WriteBytes(path, bytes);
}

int MaxChannelDifference(const Rgba &a, const Rgba &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
    return most;
}

void ExpectReadAsItsRgba(const Codec &codec, const std::string &path, int tolerance) {
    Decoded decoded = Decode(codec, ReadBytes(path));
    ASSERT_EQ(decoded.error, Error::None);
    Rgba expected = LoadRgba(path + ".rgba");
    Rgba got = ToRgba(decoded.image, decoded.rows);
    EXPECT_LE(MaxChannelDifference(got, expected), tolerance)
        << got.width << "x" << got.height << " at " << decoded.image.depth << " bits, expected " << expected.width
        << "x" << expected.height;
}

std::vector<uint8_t> Encode(const Codec &codec, const Image &image, const std::vector<uint8_t> &rows, Error *error) {
    std::vector<uint8_t> file;
    VectorSink sink(file);
    BlockSource source(image, false, rows.data(), rows.size(), 0);
    Progress progress(nullptr);
    Error result = SaveImage(codec, sink, image, source, progress);
    if (error != nullptr) *error = result;
    if (result != Error::None) file.clear();
    return file;
}

std::vector<Fixture> Fixtures(const std::string &folder) {
    std::ifstream in(folder + "/manifest.txt");
    std::vector<Fixture> fixtures;
    for (Fixture fixture; in >> fixture.name >> fixture.tolerance;) fixtures.push_back(fixture);
    EXPECT_FALSE(fixtures.empty()) << "no fixtures in " << folder << " (run its fixture script)";
    return fixtures;
}

void LeaveForTheTools(const std::string &folder, const std::string &name, const std::vector<uint8_t> &file,
                      const Rgba &pixels, const std::string &readers) {
    static std::map<std::string, std::vector<std::string>> lines;
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/" + name, file);
    SaveRgba(folder + "/" + name + ".rgba", pixels);
    std::vector<std::string> &left = lines[folder];
    left.push_back(name + " " + readers);
    std::ofstream manifest(folder + "/manifest.txt");
    for (const std::string &line : left) manifest << line << "\n";
}

}  // namespace vyk::testing
