// A command-line parse error in words, for quenvale's commands alike.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace qb::cli {

// CLI11's words for a parse error of `app` over `words` (the command line
// without the program's name), with the nearest command or option to an
// unknown one (quenvale rendr, render --sett).
std::string ParseErrorText(CLI::App& app, const CLI::ParseError& e,
                           const std::vector<std::string>& words);

}  // namespace qb::cli
