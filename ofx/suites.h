// The three suites the plug-in calls, fetched from the host for each action
// and checked entry by entry: a host that lacks one gets no call through it.
#pragma once

#include "ofxapi/ofx_api.h"

namespace qb::ofx {

struct Suites {
  const OfxPropertySuiteV1* prop = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* param = nullptr;
};

// True when `host` serves all three with every function used here.
bool FetchSuites(const OfxHost* host, Suites& out);

}  // namespace qb::ofx
