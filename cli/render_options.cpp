// quenvale render's options and their help.
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "cli/render_command.h"

namespace qb::cli {

namespace {

constexpr char kRenderFooter[] = R"(
Parameters (quenvale params lists them): --set Name=value, with the names the module
  declares; where two share a name, Group/Name (Flow/Strength, Wind/Strength). Popup items
  by name (any case) or number; percentages as shown (50 or 50%); angles in degrees; a point
  as x,y in pixels of the full-size layer or in percent of it (Center=50%,50%); a checkbox
  as on/off or its label (Mode=Inward).
Units: Amount and Radius are pixels of the layer at full size; with --downsample N they
  shrink with it (Amount=300 at --downsample 2 melts 150 pixels of the proxy), so a proxy
  looks like the full render. Center is x,y in pixels of the full-size layer from its top
  left corner (default: its middle), or in percent (Center=25%,50%). Speed turns the flow
  field's drift by 0.0025*Speed radians per second of the frame's time, once round every
  2*pi/(0.0025*Speed) seconds (about 25 s at Speed 100), while the rim noise moves
  0.025*Speed slices a second; Speed 5 to 20 gives a slow drift.
Frames: --frames 1-100, 1-100x2 (every 2nd), 1,5,10-20. In file names # stands for 4 digits
  (## for 8), @ for 1 digit each, %04d as in printf; %% is a percent sign. A still input
  is used for every frame. The effect changes over time only through Speed (and Evolution):
  at the default Speed 0 every frame of a sequence is the same picture.
Time: --frame N at --fps R (30, 29.97, 30000/1001) is N/R seconds, handed to the effect as
  current_time N*den over time_scale num; --time 1.5 or --time 1001/30000 likewise exactly.
Alpha: the effect works on premultiplied (associated) pixels, as the host hands them over.
  Files are read and written with OpenImageIO and follow its alpha conventions: files that
  store straight alpha (PNG, unassociated TIFF) are associated on reading (in float, before
  quantising to the depth); PNG is dissociated again on writing and round-trips, TIFF is
  written associated. EXR and associated TIFF are taken as stored. Formats without alpha
  (JPEG) get the premultiplied colour, as if over black. Straight-alpha 8-bit sources pass
  through the host's premultiplied 8-bit buffers, so faint pixels may move by one level;
  --depth 16 avoids it.
Depth: --depth 8 and 16 are the host's 0..255 and 0..32768 channels, 32 is float; it is
  what the effect renders in. media::Image outputs store -d's type if given, else --depth's, else
  the input's (a half EXR stays half); a format that cannot store it gets a note saying what
  it stored (--json: "stored").
Inputs: only regular files. Any error or warning the image library reports on a file, and
  anything a codec prints meanwhile, fails that file. Images over --max-pixels are refused
  from their header. Channels are taken by meaning (R, G, B, A by name, a lone Y as grey,
  unnamed ones by count); an EXIF orientation is applied. The data window is the layer.
  Outputs keep the input's channels (grey, RGB, alpha only if the input or the effect has
  it), data type, data and display windows, colour-space tag and ICC profile (a note says
  when the format cannot hold one); .pgm and .pbm get the luma of colour. Files of several
  parts or pages use part 0, with a note; --subimage N picks another. NaN and infinite
  values are counted in a warning and mended with --fixnan.
Movies are read through FFmpeg's libraries: output frame N is the clip's N-th frame in
  presentation order, at that frame's own time (--fps sets a constant rate instead); by
  default every frame. YUV is converted with the stream's matrix and range. Frames are
  turned upright as the display matrix says (--no-autorotate: as coded). Files the image
  library cannot read are read as movies when FFmpeg knows their content. A clip that
  ends early or is damaged renders what decodes, then names the first frame it could not
  read (exit 3).
Movie outputs (.mp4 .m4v .mov .mkv .webm): H.264 yuv420p BT.709 (--quality is its CRF,
  default 18), ProRes 4444 for .mov with alpha, FFV1 for .mkv, VP9 for .webm; --codec picks
  another encoder; more than 8 bits stay with --codec libx264 (High 10), libx265, ProRes
  or FFV1 (the default says what it drops). The input's times are kept and its audio
  copied (--no-audio: none).
Outputs are encoded straight into a temporary file in the same folder with checked writes,
  flushed to disk and renamed when complete: a full disk or an interrupted render leaves
  the previous file and no partial one. A symbolic link is written through to its file;
  an existing file keeps its permissions, and a read-only one is not replaced.
Farms: --chunk 3/10 renders the 3rd of 10 contiguous runs of the frames; --chunk env takes
  them from Slurm, Kubernetes, AWS Batch or Google Cloud Batch variables. --skip-existing
  leaves frames that are whole and carry the same settings digest in their records
  (.quenvale/frames/ beside them), telling a frame unchanged by its size and time;
  --skip-existing=content also compares its bytes. A record that is no regular file or
  is over 64 KB is no record: that frame renders again, with a note. quenvale farm --help:
  submitting to Slurm.
Exit codes: 0 done, 2 usage, 3 input/output, 4 module, 5 render or out of memory.)";

}  // namespace

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& ro) {
  auto* render = app.add_subcommand("render", "Render a still or a sequence");
  render->footer(kRenderFooter);
  render->add_option("-i,--input,input", ro.input,
                     "Input image or numbered sequence (default: the built-in test image)");
  render->add_option("-o,--output", ro.output,
                     "Output image; #, @ or %04d stand for the frame number");
  render
      ->add_option("--set", ro.sets,
                   "Parameter value Name=value (Amount=300, Type=Cellular, Center=960,540, "
                   "Flow/Strength=80); repeat for more")
      ->allow_extra_args(false);
  render->add_option("--preset", ro.preset, "Load parameter values from a JSON preset first");
  render->add_option("--save-preset", ro.save_preset,
                     "Write the parameter values to a JSON preset (without -o: only that)");
  auto* time_opt = render->add_option("--time", ro.time, "Frame time in seconds: 1.5, 1001/30000");
  time_opt->each([&](const std::string&) { ro.time_given = true; });
  auto* frame_opt = render->add_option("--frame", ro.frame, "Frame number N, at N/fps seconds");
  render
      ->add_option("--fps", ro.fps,
                   "Frame rate: 30, 29.97 or 30000/1001 (default: a movie input's own, else 30)")
      ->each([&](const std::string&) { ro.fps_given = true; });
  render
      ->add_option("--subimage", ro.subimage,
                   "Part, page or subimage of the input to read, from 0 (default 0)")
      ->check(CLI::NonNegativeNumber);
  auto* frames_opt =
      render->add_option("--frames", ro.frames,
                         "Frames to render: 1-100, 1-100x2, 1,5,10-20 (default: a movie input's "
                         "every frame, else frame 0)");
  frames_opt->each([&](const std::string&) { ro.frames_given = true; });
  time_opt->excludes(frame_opt)->excludes(frames_opt);
  frame_opt->excludes(frames_opt);
  render
      ->add_option("--depth", ro.depth,
                   "Bits per channel the effect renders in: 8, 16 or 32 (default: the input's)")
      ->check(CLI::IsMember({8, 16, 32}));
  render
      ->add_option("-d", ro.data_type,
                   "Data type stored in image outputs: uint8, uint16, half or float (default: "
                   "--depth's, else the input's)")
      ->check(CLI::IsMember({"uint8", "uint16", "half", "float"}));
  render
      ->add_option("--downsample", ro.downsample,
                   "Render a proxy at 1/N size (ceil(size/N)), as the host's downsampling")
      ->check(CLI::Range(1, 64));
  render->add_option("--size", ro.size, "Size of the built-in test image (default 320x180)");
  render
      ->add_option("--max-pixels", ro.max_pixels,
                   "Largest frame in pixels (width x height) to read or render (default: what "
                   "fits half of this machine's memory)")
      ->check(CLI::PositiveNumber);
  render
      ->add_option("--fixnan", ro.fixnan,
                   "Mend NaN and infinite input values first: none, black (0) or box3 (the mean "
                   "of the finite 3x3 neighbours)")
      ->check(CLI::IsMember({"none", "black", "box3"}));
  render->add_option("--codec", ro.codec,
                     "Video encoder of a movie output (libx264, libvpx-vp9, prores_ks, ffv1, png, "
                     "...; default: H.264 for .mp4, ProRes 4444 for .mov with alpha, FFV1 for "
                     ".mkv, VP9 for .webm)");
  render
      ->add_option("--quality", ro.quality,
                   "Movie quality, CRF-style: lower is better (H.264 default 18, VP9 31)")
      ->check(CLI::Range(0, 63));
  render->add_flag("--no-audio", ro.no_audio,
                   "Leave the input movie's audio out of a movie output");
  render->add_flag("--no-autorotate", ro.no_autorotate,
                   "Read a movie's frames as coded, not turned as its display matrix says");
  render
      ->add_flag("--skip-existing{times}", ro.skip_value,
                 "Leave frames that are complete and were rendered with the same settings "
                 "(resumed farm jobs; each frame's record is in .quenvale/frames/ beside it); "
                 "=content also compares each frame's bytes with its record's digest")
      ->each([&](const std::string& v) {
        if (v != "times" && v != "content") {
          throw CLI::ValidationError("--skip-existing",
                                     "takes times or content, got \"" + v.substr(0, 40) + "\"");
        }
        ro.skip_existing = true;
        if (v == "content") ro.skip_check = farm::SkipCheck::kContent;
      });
  render
      ->add_option("--chunk", ro.chunk,
                   "Render only chunk I of N contiguous chunks of the frames (3/10), or take I "
                   "and N from the scheduler's environment (env: Slurm, Kubernetes, AWS Batch, "
                   "Google Cloud Batch)")
      ->each([&](const std::string&) { ro.chunk_given = true; });
  render->add_option("--chunk-count", ro.chunk_count,
                     "N for --chunk env where the scheduler does not state it (Kubernetes "
                     "completions, AWS Batch array size)");
  render->add_flag("--plan", ro.plan_only,
                   "Print the planned frames, their outputs, whether each is complete and "
                   "current, and the settings digest as JSON; render nothing");
  render->add_flag("--json", ro.json,
                   "Print a machine-readable summary on stdout (on failure with \"error\" and "
                   "\"exit\")");
  render->add_flag("-q,--quiet", ro.quiet, "No progress on stderr");

  return render;
}

// The most bytes a pixel of the frame costs while it renders (the image as
// read, the host's input and output buffers, the image written and the
// encoded file, in float). The default pixel budget keeps a frame within half
// of the machine's memory.
constexpr std::int64_t kPeakBytesPerPixel = 128;

std::int64_t DefaultPixelBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::int64_t{64} << 20;
  return std::max<std::int64_t>(static_cast<std::int64_t>(pages) * page / 2 / kPeakBytesPerPixel,
                                std::int64_t{1} << 20);
}
}  // namespace qb::cli
