// What the plug-in tests share: the fixture folder, the codec of a file name (from the
// codec table), whole reads and saves through the same steps the entry points take
// (support/codec.h), and pixels as top-down RGBA for comparing with what other tools
// decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec_table.h"
#include "support/codec.h"

namespace vyk::testing {

// Where make_fixtures.py wrote the fixtures (the build's test folder).
std::string FixtureDir();
std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// The header of page `page` of `file` as the entry points read it first: on success the
// image and the variant (subformat) the codec reports.
struct Header {
    Error error = Error::None;
    Image image;
    int32_t subformat = 0;
};
Header ReadHeader(const Codec &codec, const std::vector<uint8_t> &file, int32_t page = 0);

struct Decoded {
    Error error = Error::None;
    Image image;
    std::vector<uint8_t> rows;  // the block the read filled, bottom row first
};
// Header and pixels (of `page`) as the entry points read them, into a block of
// exactly the size the header announces.
Decoded Decode(const Codec &codec, const std::vector<uint8_t> &file, RowLayout layout = RowLayout::Dib,
               int32_t page = 0);

struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue, alpha; top row first
};
Rgba ToRgba(const Image &image, const std::vector<uint8_t> &dibRows);
// An .rgba file of make_fixtures.py.
Rgba LoadRgba(const std::string &path);
void SaveRgba(const std::string &path, const Rgba &rgba);
// The largest difference of one channel between two pictures of the same size.
int MaxChannelDifference(const Rgba &a, const Rgba &b);

// Expects `codec` to read the file at `path` as the picture of `path`.rgba, within
// `tolerance` per channel (a gtest failure otherwise).
void ExpectReadAsItsRgba(const Codec &codec, const std::string &path, int tolerance);

// Saves `image` whose bottom-up rows are `rows`; the file, or empty with `error` set.
std::vector<uint8_t> Encode(const Codec &codec, const Image &image, const std::vector<uint8_t> &rows,
                            Error *error = nullptr);

// The manifest lines of the fixtures: name and tolerance (of make_fixtures.py's folder,
// or of another script's that writes the same manifest).
struct Fixture {
    std::string name;
    int tolerance = 0;
};
std::vector<Fixture> Fixtures(const std::string &folder = FixtureDir());

// A file a codec wrote, left in `folder` (made if missing) with the pixels the tools must
// read from it, for the check scripts: its line in the folder's manifest.txt is the name
// and then `readers` ("rgba", optionally followed by the tools to ask).  The manifest
// holds every file this process left there.
void LeaveForTheTools(const std::string &folder, const std::string &name, const std::vector<uint8_t> &file,
                      const Rgba &pixels, const std::string &readers = "rgba");

}  // namespace vyk::testing
