// The fake OFX binary's plug-ins, in its order: one good, the others each
// with one fault. Shared by the binary and its tests.
#pragma once

namespace qb::ofxtest {

enum FakeKind {
  kGood,
  kWritesOutside,
  kFetchesOnce,
  kKeepsString,
  kKeepsImage,
  kGetValueInRender,
  kLeavesThread,
  kThrows,
  kChangesString,
  kWritesSource,
  kAsksForTimeline,
  kDefaultRegionOfInterest,
  kKeepsMemory,
  kWrongApiVersion,
  kFakeKinds
};

}  // namespace qb::ofxtest
