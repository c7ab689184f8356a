// The suites the stand-in OFX host serves, by name and version.
#pragma once

#include "ofxapi/ofx_api.h"
#include "ofxstandin/session.h"

namespace qb::ofxstandin {

// The suite's table, or null for one the host does not serve.
const void* SuiteFor(const char* name, int version);
// Which suite a served name is.
Suite SuiteKind(const char* name);
// OfxHost::fetchSuite.
const void* FetchSuite(OfxPropertySetHandle host, const char* name, int version);

}  // namespace qb::ofxstandin
