// Plain-text views of what the stand-in host sees, shared by the command-line
// tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/host.h"

namespace qb::standin {

// Control characters made visible: "\r", "\n", "\t", "\xNN".
std::string VisibleText(std::string_view text);

// Value of a declaration as users would read it ("250", "50%", "2 (Mirror)",
// "0 deg", "off", "50%, 50%"); empty for groups.
std::string FormatDefault(const DeclaredParam& param);
// "0 .. 2500" for sliders; empty for other types.
std::string FormatValidRange(const DeclaredParam& param);
std::string FormatSliderRange(const DeclaredParam& param);

// One line per declaration: index, disk ID, group, name, type, valid range,
// slider range, default, popup items or checkbox label.
std::string FormatParamTable(const std::vector<DeclaredParam>& params);

std::string FormatPipl(const Host::PiplCheck& check);

}  // namespace qb::standin
