// Image files in and out, through OpenImageIO. Pixels are held as
// premultiplied (associated-alpha) RGBA floats, the host's convention.
// OpenImageIO's alpha conventions decide the rest: files it reports as holding
// straight alpha (PNG, or TIFF marked unassociated) are associated on reading,
// here in float so that nothing is rounded before the host's quantisation, and
// OpenImageIO dissociates them again on writing; EXR and associated TIFF are
// taken as stored.
//
// A file is never trusted: every error or warning the library reports on an
// input, and anything a codec prints on stderr meanwhile, fails that input.
// Outputs are encoded straight into a temporary file through this program's
// checked writes and read back before they are kept, so neither a full disk
// nor a writer that reports success for a broken file can leave one reported
// as written. Reading is in image_read.cpp, writing in image_write.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/errors.h"
#include "media/library_messages.h"
#include "media/safe_file.h"

namespace qb::media {

// A channel of the file beside those the effect sees (depth, masks, render
// passes), carried unchanged to outputs that hold any channels.
struct ExtraChannel {
  std::string name;
  std::string type;  // as stored: OpenImageIO's type name ("half", "float", "uint", ...)
  // width x height values of `type`, top row first, at the layer's size when
  // read. Empty: not carried (more than the memory budget allows).
  std::vector<std::uint8_t> data;
};

struct Image {
  std::int32_t width = 0;  // the data window: the layer the effect sees
  std::int32_t height = 0;
  std::vector<float> rgba;  // premultiplied, 4 floats a pixel, top row first
  int depth = 8;            // 8, 16 or 32: the nearest host depth of the source
  // Where the layer lies in the file's frame, carried to the output: the data
  // window's origin, and the display window (full_width 0: the data window).
  std::int32_t x = 0, y = 0;
  std::int32_t full_x = 0, full_y = 0, full_width = 0, full_height = 0;
  float pixel_aspect = 1.0f;
  std::size_t nonfinite = 0;  // pixels holding a NaN or infinity when read
  int subimages = 1;          // parts, pages or frames in the file
  int subimage = 0;           // the one read
  bool movie = false;         // a movie: its frames are the subimages
  // The colour space the file declares (OpenImageIO's oiio:ColorSpace; empty:
  // none), carried to outputs: the effect converts no colours. So are an ICC
  // profile, a stated gamma (0: none) and EXR chromaticities (8 or none).
  std::string colorspace;
  std::vector<std::uint8_t> icc;
  float gamma = 0.0f;
  std::vector<float> chromaticities;
  // The file's layout, which outputs keep: one colour channel (grey), an
  // alpha channel, and the stored data type ("uint8", "uint16", "half",
  // "float"; empty: that of `depth`). WriteImage stores what these say, as
  // far as the format allows.
  bool grey = false;
  bool alpha = false;
  std::string data_type;
  // What the reader filled in that the file does not hold (a colour channel
  // it lacks), for a note; empty: nothing.
  std::string note;
  // The file's other channels, in file order; shared, since every copy of a
  // frame's geometry refers to the same. A layer whose size changed since
  // (--downsample) no longer matches them: they are not written then.
  std::shared_ptr<const std::vector<ExtraChannel>> extra;
};

// `image` without its pixels: its place in the frame, layout and colour.
Image GeometryOf(const Image& image);

// Where a written image's pixels come from: fill(y, rows, rgba) puts `rows`
// rows from row y (0: the top) into rgba, premultiplied, 4 floats a pixel.
using RowSource = std::function<void(std::int32_t y, std::int32_t rows, float* rgba)>;

// Refuses anything but a regular file, images whose width x height exceeds
// `max_pixels` (before allocating for them), and any file the library reports
// a problem with. Channels are mapped by meaning (channel_map.h); the others
// are kept as `extra`, up to as many bytes as the layer's own pixels take. An
// EXIF orientation (also a WebP's) is applied: the layer is the picture as
// viewers show it, and its windows and extra channels turn with it.
// Throws InputOutputError naming the file and the problem in one line.
// `subimage` picks the part, page or (in a movie) frame, counted from 0.
Image ReadImage(const std::string& path, std::int64_t max_pixels, int subimage = 0);

// What a file holds, from its header: its parts, a movie's frames and frame
// rate (0/0: none stated) and its colour space.
struct ImageFileInfo {
  int subimages = 1;  // parts or pages; a movie's frames as the image library counts them
  bool movie = false;
  std::int64_t frames = 0;  // a movie's frames
  std::int64_t fps_num = 0, fps_den = 0;
  std::string colorspace;  // as Image::colorspace
  std::vector<std::uint8_t> icc;
  // The first part's channels and windows, as stored (full_width 0: no
  // display window apart from the data window).
  int channels = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t full_x = 0, full_y = 0, full_width = 0, full_height = 0;
};
// Refuses what ReadImage refuses from a header alone.
ImageFileInfo ProbeImage(const std::string& path, std::int64_t max_pixels);

// What an image named `path`, storing `stored` ("uint8", "half", ...), makes of
// `geometry`'s extra channels, by name: stored (OpenEXR and TIFF hold any
// channels), of which narrowed (a one-type format's type holds less than
// theirs), or left out as the format holds none, the layer's size changed, or
// they were over the memory budget when read.
struct ExtraChannelFate {
  std::vector<std::string> stored, narrowed, no_place, not_at_size, over_budget;
};
ExtraChannelFate ExtraChannelsFor(const std::string& path, const Image& geometry,
                                  const std::string& stored);

// Throws InputOutputError as ReadImage does unless `path` is a regular file.
void CheckInputFile(const std::string& path);

// Throws InputOutputError unless `path` can be written: a format for its
// name that makes a file, and whose tiny test image encodes and reads back
// here (asked once a format), an existing folder this program can create
// files in, and no folder, non-regular file or read-only file in its place. A
// symbolic link is followed: the file it points at is the one written.
// Writes nothing under the name.
void CheckWritable(const std::string& path);

// Writes atomically: encoded into a temporary file in the target's folder
// with checked writes (formats whose writer takes no I/O proxy, or cannot
// work through one, are encoded in memory and copied), read back whole from
// the encoded bytes through the format's reader, flushed to disk, renamed
// over the target and the folder flushed. Tiled-only formats are written in
// tiles. A failure at any point leaves the previous file untouched and no
// temporary file. An existing target keeps its permission bits. The image's
// layout (grey or colour, alpha) and data type are stored where the format
// allows (`depth` picks the type when the image names none: 8: 8-bit, 16:
// 16-bit, 32: float); formats without alpha get no alpha, grey-only formats
// (.pgm, .pbm) the luma of colour pixels; the extra channels follow the
// picture's in formats that hold them (OpenEXR keeps each one's data type,
// TIFF stores them in the picture's). Returns the data type stored
// ("uint8", "uint16", "half", "float"). Throws InputOutputError.
std::string WriteImage(const std::string& path, const Image& image, int depth);
// The same for an image whose pixels come from `rows`, a strip at a time;
// `geometry` gives the size, windows, pixel aspect, colour and layout.
std::string WriteImage(const std::string& path, const Image& geometry, const RowSource& rows,
                       int depth);

// Replaces NaN and infinite channel values: "black" with 0, "box3" with the
// mean of the finite values of that channel among the 3x3 neighbours (0 when
// there are none). "none" leaves them. Returns the pixels changed.
std::size_t FixNonFinite(Image& image, const std::string& mode);

// Caps the worker threads the image library and its EXR codec start (all
// cores by default), so that a render asked to use n threads does, and an
// EXR write's per-thread line buffers do not grow with the core count.
void LimitImageLibraryThreads(int threads);

}  // namespace qb::media
