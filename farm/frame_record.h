// What a farm needs to know of each finished frame: a small record beside
// the outputs (one file per frame, in the output folder's .quenvale/frames/),
// written after the frame itself was renamed into place. A frame counts as
// complete and current only when its record exists, names the same settings
// digest, frame and input, and the file still has the size and content digest
// recorded; a render that died between the two renames leaves a frame
// without a record, which renders again. The check is by size and
// modification time, as make and rsync do, so that resuming a long sequence
// does not read every finished frame back; `farm verify` and
// --skip-existing=content compare the content digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qb::farm {

// FNV-1a 64 as 16 hex digits: settings are hashed from their canonical JSON,
// files from their bytes. Detects changes and damage, not forgery.
std::string DigestOfText(const std::string& text);
// Throws InputOutputError when the file cannot be read.
std::string DigestOfFile(const std::string& path);

// The settings digest of a render: the canonical dump of `settings`, which
// holds everything that decides a frame's bytes but its frame number.
std::string SettingsDigest(const nlohmann::json& settings);

// Size and modification time of an input as a short stamp ("" when none):
// a changed plate makes its frames stale without reading it.
std::string InputStamp(const std::string& input);

struct FrameRecord {
  std::int64_t frame = 0;
  std::string settings;  // SettingsDigest
  std::string input;     // InputStamp of the frame's input
  std::string simd;      // the instruction-set target that rendered it
  std::string host;      // the machine
  std::int64_t size = 0;
  std::string modified;  // the output's modification time, in nanoseconds
  std::string digest;    // DigestOfFile of the output
  std::string rendered_at;
};

std::string RecordPathOf(const std::string& output);

// Records `output` as just written for `frame` with `settings` from an input
// stamped `input`, by target `simd`. Throws InputOutputError.
void WriteFrameRecord(const std::string& output, std::int64_t frame, const std::string& settings,
                      const std::string& input, const std::string& simd);

// The most bytes a record may have; they are a few hundred.
constexpr std::size_t kFrameRecordMaxBytes = 65536;

// The record of `output`, or nullopt. A record that is there but is no
// regular file, is too large or does not parse is none either; `why` (when
// given) then says so in one line, and stays empty when there is no record.
std::optional<FrameRecord> ReadFrameRecord(const std::string& output, std::string* why = nullptr);

// How --skip-existing tells a frame is unchanged: by size and modification
// time, or by its bytes' digest as well (a frame altered in place).
enum class SkipCheck { kTimes, kContent };

// True when `output` is complete and was rendered with `settings` for
// `frame` from an input with stamp `input` (see above). `why` as for
// ReadFrameRecord.
bool FrameIsCurrent(const std::string& output, const std::string& settings, std::int64_t frame,
                    const std::string& input, SkipCheck check = SkipCheck::kTimes,
                    std::string* why = nullptr);

nlohmann::json ToJson(const FrameRecord& record);

std::string HostName();

}  // namespace qb::farm
