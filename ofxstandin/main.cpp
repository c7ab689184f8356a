// qb_ofx_standin: the stand-in OFX host from the command line.
//
//   qb_ofx_standin describe BUNDLE [PLUGIN]
//       Loads and describes the plug-in (a .ofx file or a .ofx.bundle
//       folder; PLUGIN is its number in the binary, 0 by default) and prints
//       what it declared, then the host's report.
//   qb_ofx_standin check BUNDLE [PLUGIN]
//       Also renders two frames of a small picture in each depth, with
//       negative row bytes and bounds away from 0, as MLT does (a new
//       instance every frame), and prints the report.
//
// Exit status: 0 no fault, 1 faults in the report, 2 usage or load error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ofxstandin/report.h"
#include "ofxstandin/session.h"

namespace {

using qb::ofxstandin::Depth;
using qb::ofxstandin::FrameJob;
using qb::ofxstandin::Picture;
using qb::ofxstandin::Session;
using qb::ofxstandin::SessionOptions;

// A picture of every level of each channel across its rows, opaque.
Picture Ramp(int w, int h, Depth depth) {
  Picture p{w, h, depth, {}};
  const std::size_t bytes = qb::ofxstandin::BytesPerChannel(depth);
  p.bytes.resize(p.RowBytes() * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < p.bytes.size() / bytes; ++i) {
    const double level = (i % 4 == 3) ? 1.0 : static_cast<double>((i * 37) % 256) / 255.0;
    if (depth == Depth::kByte) p.bytes[i] = static_cast<std::uint8_t>(level * 255.0 + 0.5);
    if (depth == Depth::kShort) {
      const auto v = static_cast<std::uint16_t>(level * 65535.0 + 0.5);
      std::memcpy(&p.bytes[i * 2], &v, 2);
    }
    if (depth == Depth::kFloat) {
      const auto v = static_cast<float>(level);
      std::memcpy(&p.bytes[i * 4], &v, 4);
    }
  }
  return p;
}

int Usage() {
  std::fputs("usage: qb_ofx_standin describe|check BUNDLE [PLUGIN]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  const std::string mode = argv[1];
  if (mode != "describe" && mode != "check") return Usage();
  SessionOptions options;
  options.binary = argv[2];
  options.plugin = argc == 4 ? std::atoi(argv[3]) : 0;
  options.instance_per_frame = true;
  try {
    Session session(options);
    const bool described = session.Describe();
    std::fputs(qb::ofxstandin::FormatDeclarations(session).c_str(), stdout);
    if (described && mode == "check") {
      for (Depth depth : {Depth::kByte, Depth::kShort, Depth::kFloat}) {
        FrameJob job;
        job.source = Ramp(33, 21, depth);
        job.x1 = 6;
        job.y1 = -4;
        job.source_negative_row_bytes = job.output_negative_row_bytes = true;
        FrameJob next = job;
        next.time = 1;
        session.Render({job, next});
      }
    }
    session.Unload();
    std::fputs(qb::ofxstandin::FormatReport(session.report()).c_str(), stdout);
    return session.report().faults.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qb_ofx_standin: %s\n", e.what());
    return 2;
  }
}
