// The commands that ask the module about itself, and the setup every command
// that uses its parameters starts with.
#pragma once

#include <vector>

#include "standin/host.h"
#include "standin/params.h"

namespace qb::cli {

// Global setup, then the parameter declarations, as the host does on loading.
// Throws media::ModuleSetupError.
const std::vector<standin::DeclaredParam>& SetUp(const standin::Host& host);

// quenvale params: the declared parameters, as text or JSON.
int RunParams(const standin::Host& host, bool json);

// quenvale about: the About text, registration and the resource description,
// checked against each other (media::ModuleSetupError where they disagree), and the
// instruction sets of the render path.
int RunAbout(const standin::Host& host, bool json);

}  // namespace qb::cli
