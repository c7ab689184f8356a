#include "media/frame_source.h"

#include <utility>

#include "media/test_image.h"

namespace qb::media {

namespace {

class TestImageSource final : public FrameSource {
 public:
  TestImageSource(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  bool Still() const override { return true; }
  bool Read(std::int64_t, const std::string&, int, SourceFrame& out, std::string&) override {
    out.image = Image();
    out.image.width = width_;
    out.image.height = height_;
    out.image.rgba = MakeTestImage(width_, height_);
    out.image.depth = 8;
    out.pts = 0;
    return true;
  }

 private:
  std::int32_t width_, height_;
};

class ImageSource final : public FrameSource {
 public:
  ImageSource(ImageSourceOptions options, bool still) : o_(std::move(options)), still_(still) {}
  bool Still() const override { return still_; }
  void Check(const std::string& path) const override {
    if (!still_) CheckInputFile(path);
  }
  // Reads one input, says what the caller should know about it, mends
  // non-finite values when asked.
  bool Read(std::int64_t, const std::string& path, int subimage, SourceFrame& out,
            std::string&) override {
    Image image = ReadImage(path, o_.max_pixels, subimage);
    if (image.subimages > 1 && !image.movie) {
      o_.say({"note: \"" + path + "\" holds " + std::to_string(image.subimages) +
                  " parts or pages (0-" + std::to_string(image.subimages - 1) + "); part " +
                  std::to_string(image.subimage) + " is used (",
              Setting::kSubimage, " picks another)"});
    }
    if (!image.note.empty()) o_.say("note: \"" + path + "\": " + image.note);
    if (image.nonfinite > 0) {
      const std::size_t n = image.nonfinite;
      if (FixNonFinite(image, o_.fixnan) == 0) {
        o_.say({"warning: \"" + path + "\" has " + std::to_string(n) +
                    " pixels with NaN or infinite values, which the melt spreads (",
                Setting::kFixnan, " black or box3 mends them)"});
      }
    }
    out.image = std::move(image);
    out.pts = 0;
    return true;
  }

 private:
  ImageSourceOptions o_;
  bool still_;
};

}  // namespace

bool MovieFrameSource::Read(std::int64_t frame, const std::string&, int, SourceFrame& out,
                            std::string& why) {
  return movie_.Read(frame, out, why);
}

std::unique_ptr<FrameSource> MakeTestImageSource(std::int32_t width, std::int32_t height) {
  return std::make_unique<TestImageSource>(width, height);
}

std::unique_ptr<FrameSource> MakeImageSource(ImageSourceOptions options, bool still) {
  return std::make_unique<ImageSource>(std::move(options), still);
}

}  // namespace qb::media
