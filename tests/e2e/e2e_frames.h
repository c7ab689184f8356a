// Shared pieces of the end-to-end tests: the built module (named by
// QB_MODULE) driven through the stand-in host, a table of looks that together
// cover the effect's parameters, and a byte digest of rendered frames.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/host.h"

namespace qb::e2e {

using standin::CommandResult;
using standin::Depth;
using standin::Host;
using standin::Module;
using standin::ParamValues;
using standin::RenderRequest;
using standin::World;
using standin::WorldLayout;

inline constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};

// Full-resolution layer size of every look. 44 rows are six chunks of the
// row loop (the last one short), so that up to six workers get rows.
inline constexpr A_long kLayerWidth = 24;
inline constexpr A_long kLayerHeight = 44;
inline constexpr std::uint32_t kInputSeed = 2024;

// One parameter combination with the frame facts that go with it.
struct Look {
  const char* name;
  void (*adjust)(ParamValues& params);
  A_long current_time = 0;  // in units of 1/30 s
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
};

// The looks, in a fixed order (the digest table follows it).
const std::vector<Look>& Looks();
const Look& FindLook(const std::string& name);

// Output size of a look: the layer size after downsampling.
A_long OutputWidth(const Look& look);
A_long OutputHeight(const Look& look);

// How a world is laid out in memory; pixels are the same whatever the layout.
struct Layout {
  std::size_t row_padding = 0;
  bool bottom_up = false;
};

// The deterministic input of a look, sized like its output.
World MakeInput(const Look& look, Depth depth, Layout layout = {});
World MakeOutput(const Look& look, Depth depth, Layout layout = {});

// The look's parameters and frame facts for one render into `output`.
// `params` must outlive the request.
RenderRequest MakeRequest(const Look& look, const ParamValues& params, const World& input,
                          World& output);

// FNV-1a, 64 bits, over the frame's pixel bytes (rows top to bottom, no
// padding).
std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes);
std::string Hex(std::uint64_t value);

// Fixture holding the built module; skips when QB_MODULE names none.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static const Host& host() { return *host_; }
  // Parameters of a look: the declared defaults with the look's changes.
  static ParamValues ParamsOf(const Look& look);
  // Renders a look in one depth and layout; the frame's marker variant is
  // `marker`. The command must succeed and leave no suite unreleased.
  static World Render(const Look& look, Depth depth, Layout layout = {}, int marker = 0);

 private:
  static std::unique_ptr<Module> module_;
  static std::unique_ptr<Host> host_;
};

}  // namespace qb::e2e
