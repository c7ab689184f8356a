// Plain-text views of what the stand-in OFX host saw, for the command and
// for test messages.
#pragma once

#include <string>

#include "ofxstandin/session.h"

namespace qb::ofxstandin {

// A property's values as text: "a, b" for strings, "0.5 0.5" for numbers.
std::string FormatValues(const Property& p);

// The plug-in as a host shows it: identity, contexts, depths and
// capabilities, clips, and one line a parameter (name, type, parent, label,
// default, hard and slider ranges, choice options).
std::string FormatDeclarations(const Session& session);

// Actions with their status, suites fetched and refused, messages, faults.
std::string FormatReport(const Report& report);

}  // namespace qb::ofxstandin
