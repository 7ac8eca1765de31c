// Files built to break the parsers: sizes, offsets, counts and runs that do not fit
// the file or the image.  Each must fail with its error (or, where the format lets a
// reader clip, read without touching anything outside the image); the sanitizers
// watch every access.
#include <gtest/gtest.h>

#include <functional>

#include "codec_harness.h"

namespace vyk::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, size_t at, uint32_t v) { PutLe16(b.data() + at, v); }
void Put32(Bytes &b, size_t at, uint32_t v) { PutLe32(b.data() + at, v); }

// A valid 4x2 8-bit BMP: 14 + 40 + 256 * 4 bytes of header and palette, 8 of pixels.
Bytes Bmp8() {
    Bytes b(14 + 40 + 1024 + 8);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 14 + 40 + 1024);
    Put32(b, 14, 40);
    Put32(b, 18, 4);
    Put32(b, 22, 2);
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    return b;
}

// The same as RLE8 with `data` as its pixels.
Bytes BmpRle8(const Bytes &data) {
    Bytes b = Bmp8();
    b.resize(14 + 40 + 1024);
    Put32(b, 30, 1);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A valid 4x2 24-bit PCX: header and 2 lines of 3 planes of 4 bytes, unencoded bytes.
Bytes Pcx24() {
    Bytes b(128);
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
    Put16(b, 8, 3);
    Put16(b, 10, 1);
    b[65] = 3;
    Put16(b, 66, 4);
    b.resize(128 + 24, 0x11);
    return b;
}

// A valid 4x2 24-bit uncompressed TGA.
Bytes Tga24() {
    Bytes b(18);
    b[2] = 2;
    Put16(b, 12, 4);
    Put16(b, 14, 2);
    b[16] = 24;
    b.resize(18 + 24, 0x22);
    return b;
}

struct Case {
    const char *name;
    const char *format;  // the file name whose extension picks the codec
    std::function<Bytes()> file;
    Error error;
};

TEST(HostileFiles, FailWithTheirErrorOrReadWithinTheImage) {
    const Case cases[] = {
        {"bmp: the valid base", "x.bmp", Bmp8, Error::None},
        {"bmp: too short for a header", "x.bmp", [] { return Bytes{'B', 'M', 0}; }, Error::NotRecognised},
        {"bmp: unknown header size", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 14, 200); return b; }, Error::Unsupported},
        {"bmp: header size past the file", "x.bmp", [] { Bytes b = Bmp8(); b.resize(30); return b; }, Error::Corrupt},
        {"bmp: width 0", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 18, 0); return b; }, Error::Corrupt},
        {"bmp: height INT32_MIN", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 22, 0x80000000u); return b; }, Error::Corrupt},
        {"bmp: pixels past the file", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 18, 0x7FFFFFFF); return b; }, Error::Corrupt},
        {"bmp: rows past the file", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 22, 100000); return b; }, Error::Corrupt},
        {"bmp: pixel offset past the file", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 10, 1u << 30); return b; }, Error::Corrupt},
        {"bmp: pixel offset inside the file header", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 10, 10); return b; }, Error::Corrupt},
        {"bmp: pixel offset inside the info header, honoured", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 10, 20); return b; }, Error::None},
        {"bmp: pixel offset 0, after the colours", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 10, 0); return b; }, Error::None},
        {"bmp: pixel offset 0, colours past the file", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 10, 0); Put32(b, 46, 255); b.resize(14 + 40 + 255 * 4); return b; }, Error::Corrupt},
        {"bmp: 7 bits", "x.bmp", [] { Bytes b = Bmp8(); Put16(b, 28, 7); return b; }, Error::Unsupported},
        {"bmp: JPEG inside", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 30, 4); return b; }, Error::Unsupported},
        {"bmp: RLE4 at 8 bits", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 30, 2); return b; }, Error::Unsupported},
        {"bmp: top-down RLE", "x.bmp", [] { Bytes b = BmpRle8({0, 1}); Put32(b, 22, static_cast<uint32_t>(-2)); return b; }, Error::Unsupported},
        {"bmp: huge colour count", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 46, 0xFFFFFFFF); return b; }, Error::None},
        {"bmp: OS/2 Huffman", "x.bmp", [] { Bytes b = Bmp8(); Put32(b, 14, 64); Put32(b, 10, 14 + 64 + 1024); Put32(b, 30, 3); b.resize(14 + 64 + 1024 + 8); return b; }, Error::Unsupported},
        {"bmp: RLE runs past the row and deltas past the image", "x.bmp",
         [] { return BmpRle8({255, 7, 0, 2, 200, 1, 0, 0, 255, 9, 0, 2, 0, 255}); }, Error::None},
        {"bmp: RLE without its end", "x.bmp", [] { return BmpRle8({4, 7, 0, 0}); }, Error::Corrupt},
        {"bmp: RLE literal past the file", "x.bmp", [] { return BmpRle8({0, 200, 1, 2, 3}); }, Error::Corrupt},

        {"pcx: the valid base", "x.pcx", Pcx24, Error::None},
        {"pcx: not a PCX", "x.pcx", [] { Bytes b = Pcx24(); b[0] = 0x0B; return b; }, Error::NotRecognised},
        {"pcx: unencoded, the lines as they are", "x.pcx", [] { Bytes b = Pcx24(); b[2] = 0; return b; }, Error::None},
        {"pcx: unencoded, a line cut short", "x.pcx",
         [] { Bytes b = Pcx24(); b[2] = 0; b.pop_back(); return b; }, Error::Corrupt},
        {"pcx: xMax before xMin", "x.pcx", [] { Bytes b = Pcx24(); Put16(b, 4, 9); return b; }, Error::Corrupt},
        {"pcx: 5 planes", "x.pcx", [] { Bytes b = Pcx24(); b[65] = 5; return b; }, Error::Unsupported},
        {"pcx: lines shorter than the width", "x.pcx", [] { Bytes b = Pcx24(); Put16(b, 66, 3); return b; }, Error::Corrupt},
        {"pcx: huge picture in a small file", "x.pcx", [] { Bytes b = Pcx24(); Put16(b, 8, 0xFFFF); Put16(b, 10, 0xFFFF); Put16(b, 66, 0xFFFF); return b; }, Error::Corrupt},
        {"pcx: stream ends early", "x.pcx", [] { Bytes b = Pcx24(); b.resize(128 + 10); return b; }, Error::Corrupt},
        {"pcx: run past the end", "x.pcx", [] { Bytes b = Pcx24(); b.resize(128 + 23); b.push_back(0xFF); return b; }, Error::Corrupt},
        {"pcx: 8 bits without the palette", "x.pcx", [] { Bytes b = Pcx24(); b[65] = 1; b.resize(128 + 8 + 800, 1); return b; }, Error::Corrupt},

        {"tga: the valid base", "x.tga", Tga24, Error::None},
        {"tga: colour map type 2", "x.tga", [] { Bytes b = Tga24(); b[1] = 2; return b; }, Error::NotRecognised},
        {"tga: no image data", "x.tga", [] { Bytes b = Tga24(); b[2] = 0; return b; }, Error::NotRecognised},
        {"tga: width 0", "x.tga", [] { Bytes b = Tga24(); Put16(b, 12, 0); return b; }, Error::NotRecognised},
        {"tga: 8-bit true colour", "x.tga", [] { Bytes b = Tga24(); b[16] = 8; return b; }, Error::NotRecognised},
        {"tga: interleaved rows", "x.tga", [] { Bytes b = Tga24(); b[17] = 0x40; return b; }, Error::NotRecognised},
        {"tga: grey with alpha, read", "x.tga", [] { Bytes b = Tga24(); b[2] = 3; b[16] = 16; return b; }, Error::None},
        {"tga: 16-bit indices", "x.tga", [] { Bytes b = Tga24(); b[1] = 1; b[2] = 1; Put16(b, 5, 1); b[7] = 24; b[16] = 16; return b; }, Error::Unsupported},
        {"tga: colour-mapped without a map", "x.tga", [] { Bytes b = Tga24(); b[2] = 1; b[16] = 8; return b; }, Error::NotRecognised},
        {"tga: map past the file", "x.tga", [] { Bytes b = Tga24(); b[1] = 1; Put16(b, 5, 0xFFFF); b[7] = 32; return b; }, Error::Corrupt},
        {"tga: huge picture in a small file", "x.tga", [] { Bytes b = Tga24(); Put16(b, 12, 0xFFFF); Put16(b, 14, 0xFFFF); return b; }, Error::Corrupt},
        {"tga: pixels cut short", "x.tga", [] { Bytes b = Tga24(); b.pop_back(); return b; }, Error::Corrupt},
        {"tga: RLE packets past the end", "x.tga",
         [] { Bytes b = Tga24(); b[2] = 10; b.resize(18); b.insert(b.end(), {0x7F, 1, 2, 3, 0x7F, 1, 2, 3}); return b; }, Error::Corrupt},
        {"tga: RLE run packets over the whole picture", "x.tga",
         [] { Bytes b = Tga24(); b[2] = 10; b.resize(18); b.insert(b.end(), {0xFF, 1, 2, 3}); return b; }, Error::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(*CodecFor(c.format), c.file()).error, c.error);
    }
}

}  // namespace
}  // namespace vyk::testing
