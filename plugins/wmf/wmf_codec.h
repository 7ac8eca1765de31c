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

#include <chrono>
#include <cstdint>
#include <vector>

#include "support/codec.h"
#include "support/progress.h"

namespace vyk {

// The logical rectangle the picture occupies, and whether the metafile gave one.
struct MetafileFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;   // never 0 when `given`; negative for a mirrored window
    int32_t height = 0;
    bool given = false;  // false: the records draw in device pixels
};

// The host's waiting callback while a player plays the records one by one: the share
// of the records' bytes played is the progress, and the host is asked again after any
// record that took kAskEvery or more since it was last asked (a wide pen, a flood
// fill), so that it can stop the play between any two records.
class RecordProgress {
  public:
    static constexpr std::chrono::milliseconds kAskEvery{100};
    // For the records a player was given (the METAHEADER first).
    RecordProgress(Progress &progress, const std::vector<uint8_t> &records);
    // After a record of `bytes` has played: Aborted when the host says stop.
    Error played(uint64_t bytes);

  private:
    Progress &progress_;
    uint64_t total_;
    uint64_t done_ = 0;
    std::chrono::steady_clock::time_point asked_;
};

// How many segments record `function` strokes with the DC's pen, from its parameters
// (`words` 16-bit words, checked by the walk): its points for lines and polygons, 4 for
// a rectangle, kCurveSegments for the curves and rounded rectangles (GDI draws a wide
// pen along a curve as along the polygon it flattens it to); 0 for records that
// stroke nothing.
constexpr uint64_t kCurveSegments = 512;
uint64_t StrokedSegments(uint16_t function, const uint8_t *params, uint64_t words);

// The widest pen, in device pixels, that a record stroking `segments` segments is
// drawn with in a width x height picture.  GDI's time for a wide pen grows with its
// device width times the segments (Wine: about 43 ns a pixel of width and segment, so a
// 32767-unit pen on 20 arcs took 55 s in a 480-pixel box), and a metafile's units can
// make a pen as wide as 2^31 pixels.  A pen twice the picture's width and height
// together covers the whole picture from any point of it, so narrowing it to that is
// drawn the same unless the path lies far outside the picture; more segments narrow it
// further, to at most kPenWork pixel-segments, but never below the width and height
// together.  At most about 0.1 s for a curve, and 6 s for the 65535 points a record can
// hold in a 1024 x 1024 picture.
constexpr uint64_t kPenWork = uint64_t{1} << 23;
int64_t WidestPen(uint64_t segments, int32_t width, int32_t height);

// Draws a metafile's records.
class MetafilePlayer {
  public:
    virtual ~MetafilePlayer() = default;
    // Whether the player draws record `function` (a META_* value other than META_EOF).
    virtual bool plays(uint16_t function) const = 0;
    // Plays `records` (the METAHEADER and every record, as the walk checked them) into
    // `pixels`: `width` x `height` 24-bit rows of DibStride bytes, top row first,
    // already white, the frame mapped onto the whole picture, one record after another
    // with `progress` told of each (RecordProgress).  Unsupported or NoMemory when it
    // cannot; Corrupt when the records fail as drawn; Aborted when the host stopped it.
    virtual Error play(const std::vector<uint8_t> &records, const MetafileFrame &frame, int32_t width,
                       int32_t height, std::vector<uint8_t> &pixels, Progress &progress) const = 0;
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
