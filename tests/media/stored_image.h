// Image files as stored, read straight through the library (straight alpha as
// stored, no association): what a test compares the renderer's files with.
#pragma once

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace qb::cli_test {

// Fills `spec` and `values` with the file's header and its pixels as `type`
// (TypeUnknown: the stored type); a failure is a test failure.
template <typename T>
void ReadStoredValues(const std::filesystem::path& path, OIIO::TypeDesc type, OIIO::ImageSpec& spec,
                      std::vector<T>& values) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
    return;
  }
  spec = in->spec();
  if (type == OIIO::TypeUnknown) type = spec.format;
  values.resize(spec.image_pixels() * spec.nchannels * type.size() / sizeof(T));
  EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, type, values.data())) << in->geterror();
}

}  // namespace qb::cli_test
