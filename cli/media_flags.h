// The command line's names for the settings media's failures and notes
// concern: media tells the setting, the command line writes its flag.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "media/setting.h"

namespace qb::cli {

// The flag that changes `setting` ("--max-pixels").
std::string_view FlagOf(media::Setting setting);

// A failure's text for stderr: what() with the flag of the setting it
// concerns, where it concerns one.
std::string WithFlag(const std::exception& e);

// A note's line, with the flag of the setting it names.
std::string NoteText(const media::Note& note);

}  // namespace qb::cli
