// One vector target of the render path. A target's source file defines
// QB_LANE_NAMESPACE, QB_LANE_TABLE and QB_LANES, includes this file with its
// instruction set enabled by `#pragma GCC target`, and so compiles the lane
// bodies for that instruction set.
//
// The shared headers are included first, from the target's source file,
// before its target pragma (render/targets/lane_prelude.h): they are compiled
// for the baseline processor, so any out-of-line copy of a shared inline
// function stays safe for every caller. The bodies below live in the target's
// own namespace, so no two targets share a symbol.
namespace qb {
namespace QB_LANE_NAMESPACE {

#include "numeric/lanes.inl"
#include "noise/noise_lanes.inl"
#include "sampling/sample_lanes.inl"
#include "render/melt_lanes.inl"

}  // namespace QB_LANE_NAMESPACE

extern const LaneRowFunctions QB_LANE_TABLE;
const LaneRowFunctions QB_LANE_TABLE = {&QB_LANE_NAMESPACE::MeltRowsLanes<Pixel8>,
                                        &QB_LANE_NAMESPACE::MeltRowsLanes<Pixel16>,
                                        &QB_LANE_NAMESPACE::MeltRowsLanes<PixelFloat>};

}  // namespace qb
