#include "cli/media_flags.h"

#include "media/errors.h"

namespace qb::cli {

std::string_view FlagOf(media::Setting setting) {
  using media::Setting;
  switch (setting) {
    case Setting::kMaxPixels:
      return "--max-pixels";
    case Setting::kCodec:
      return "--codec";
    case Setting::kSubimage:
      return "--subimage";
    case Setting::kFixnan:
      return "--fixnan";
    case Setting::kDepth:
      return "--depth";
    case Setting::kDataType:
      return "-d";
    case Setting::kDownsample:
      return "--downsample";
  }
  return "?";
}

std::string WithFlag(const std::exception& e) {
  const auto* concerned = dynamic_cast<const media::SettingFailure*>(&e);
  if (concerned == nullptr) return e.what();
  const std::string flag(FlagOf(concerned->setting()));
  return concerned->named_first() ? flag + " " + e.what()
                                  : std::string(e.what()) + " (" + flag + ")";
}

std::string NoteText(const media::Note& note) {
  if (!note.names) return note.text;
  return note.text + std::string(FlagOf(note.setting)) + note.after;
}

}  // namespace qb::cli
