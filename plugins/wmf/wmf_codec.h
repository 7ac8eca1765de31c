// The Windows metafile codec of vykwmf32.dll (WMF), also linked into the EPS plug-in for
// the metafile previews EPS files carry.
//
// A metafile is drawing records, not pixels, so a read renders it: into a 24-bit
// picture filled white, as large as fits a box (600 x 480 unless the settings file's
// "WMF" section says "Width" and "Height", 1 to 1024 each) with the picture's aspect
// kept.  The aspect and the logical rectangle come from the placeable (Aldus) header's
// bounding box when the file has one, else from the first window origin and extent the
// records set, else the records are taken as drawn in pixels of the box.
//
// Before anything is played, the portable walk checks the placeable header (key,
// checksum, a bounding box of positive extent, units per inch), the METAHEADER (type,
// header size, version, a size within the file) and every record: a size of at least
// the record's own header, within the METAHEADER's size, the file and the largest
// record the header declares; the fixed parameters of the records GDI reads; the
// counts of points, strings and bitmaps within their record; window extents other
// than 0 (a negative one mirrors its axis); and an end record.  What
// then draws the records is a MetafilePlayer: GDI in the Win32 build (gdi_player.cpp);
// natively (tests, fuzz targets) the portable player, which draws the bitmap records
// this codec writes and refuses files with any other drawing as Unsupported at open.
//
// Writes a placeable metafile (one logical unit a pixel, the units per inch from the
// image's horizontal resolution, 96 when it has none) holding the window origin and
// extent and one META_STRETCHDIB of the DIB at 1, 4, 8, 24 or 32 bits (32-bit pixels
// opaque: a metafile's DIB has no alpha); read back at its own size it gives the saved
// colours (at 24 bits).
#pragma once

#include <cstdint>
#include <vector>

#include "support/codec.h"

namespace vyk {

// The logical rectangle the picture occupies, and whether the metafile gave one.
struct MetafileFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;   // never 0 when `given`; negative for a mirrored window
    int32_t height = 0;
    bool given = false;  // false: the records draw in device pixels
};

// Draws a metafile's records.
class MetafilePlayer {
  public:
    virtual ~MetafilePlayer() = default;
    // Whether the player draws record `function` (a META_* value other than META_EOF).
    virtual bool plays(uint16_t function) const = 0;
    // Plays `records` (the METAHEADER and every record, as the walk checked them) into
    // `pixels`: `width` x `height` 24-bit rows of DibStride bytes, top row first,
    // already white, the frame mapped onto the whole picture.  Unsupported or NoMemory
    // when it cannot; Corrupt when the records fail as drawn.
    virtual Error play(const std::vector<uint8_t> &records, const MetafileFrame &frame, int32_t width,
                       int32_t height, std::vector<uint8_t> &pixels) const = 0;
};

// The player of this build: GDI's in the Win32 build, the portable one otherwise.
const MetafilePlayer &BuildPlayer();
// The portable player: the META_STRETCHDIB records of uncompressed DIBs with SRCCOPY,
// their source rectangle stretched to the destination (nearest pixel), and the records
// that only set the window and the stretching mode.
const MetafilePlayer &PortablePlayer();

class WmfCodec final : public Codec {
  public:
    static constexpr int32_t kDefaultWidth = 600;
    static constexpr int32_t kDefaultHeight = 480;
    static constexpr int32_t kLargestSide = 1024;

    WmfCodec() : WmfCodec(BuildPlayer()) {}
    explicit WmfCodec(const MetafilePlayer &player) : Codec({1, 4, 8, 24, 32}), player_(player) {}

    Error open(Reader &in, int32_t page, std::unique_ptr<Decoder> &decoder) const override;
    Error write(Writer &out, const Image &image, RowSource &rows, Progress &progress) const override;
    // The rendering box from the "WMF" section's "Width" and "Height" (the defaults for
    // a value outside 1..1024).
    void useReadSettings(const Settings &settings) override;
    // The rendering box set directly (a host without a settings file: the EPS
    // previews); values outside 1..1024 give the defaults.
    void setRenderBox(int32_t width, int32_t height);
    int32_t boxWidth() const { return boxWidth_; }
    int32_t boxHeight() const { return boxHeight_; }

  private:
    const MetafilePlayer &player_;
    int32_t boxWidth_ = kDefaultWidth;
    int32_t boxHeight_ = kDefaultHeight;
};

}  // namespace vyk
