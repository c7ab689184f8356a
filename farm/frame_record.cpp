#include "farm/frame_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "farm/utc_time.h"
#include "media/errors.h"
#include "media/image_io.h"
#include "media/safe_file.h"

namespace qb::farm {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t Fnv(std::uint64_t h, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

std::string Hex(std::uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace

std::string DigestOfText(const std::string& text) {
  return Hex(Fnv(kFnvOffset, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

std::string DigestOfFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    throw media::InputOutputError("cannot read \"" + path +
                                  "\": " + std::generic_category().message(errno));
  }
  std::uint64_t h = kFnvOffset;
  std::vector<unsigned char> chunk(1 << 20);
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;) {
    h = Fnv(h, chunk.data(), n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw media::InputOutputError("cannot read \"" + path + "\": read error");
  return Hex(h);
}

std::string SettingsDigest(const nlohmann::json& settings) {
  return DigestOfText(settings.dump());
}

std::string InputStamp(const std::string& input) {
  if (input.empty()) return "";
  struct stat st {};
  if (::stat(input.c_str(), &st) != 0) return "";
  return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

namespace {

std::string Modified(const struct stat& st) {
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string RecordPathOf(const std::string& output) {
  const fs::path out(output);
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  return (folder / ".quenvale" / "frames" / (out.filename().string() + ".json")).string();
}

nlohmann::json ToJson(const FrameRecord& r) {
  return {{"frame", r.frame},       {"settings", r.settings}, {"input", r.input},
          {"simd", r.simd},         {"host", r.host},         {"size", r.size},
          {"modified", r.modified}, {"digest", r.digest},     {"rendered_at", r.rendered_at}};
}

void WriteFrameRecord(const std::string& output, std::int64_t frame, const std::string& settings,
                      const std::string& input, const std::string& simd) {
  FrameRecord record;
  record.frame = frame;
  record.settings = settings;
  record.input = input;
  record.simd = simd;
  struct stat st {};
  if (::stat(output.c_str(), &st) != 0) {
    throw media::InputOutputError("cannot read \"" + output +
                                  "\": " + std::generic_category().message(errno));
  }
  record.size = st.st_size;
  record.modified = Modified(st);
  record.digest = DigestOfFile(output);
  record.host = HostName();
  record.rendered_at = UtcTime("%Y-%m-%dT%H:%M:%SZ");
  const std::string path = RecordPathOf(output);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);  // concurrent tasks may race here
  if (ec && !fs::is_directory(fs::path(path).parent_path())) {
    throw media::InputOutputError("cannot write \"" + path + "\": " + ec.message());
  }
  // The record is renamed over the name itself: whatever else is there (a
  // link, a FIFO) was no record and goes, never written through nor lending
  // the new record its permissions.
  if (struct stat there{};
      ::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    ::unlink(path.c_str());
  }
  const std::string text = ToJson(record).dump(2) + "\n";
  media::CommitFile(path, fs::path(path), [&](int fd) {
    if (!media::WriteAllAt(fd, text.data(), text.size(), 0))
      media::FailWrite(path, media::ErrnoText(errno));
  });
}

std::optional<FrameRecord> ReadFrameRecord(const std::string& output, std::string* why) {
  const std::string path = RecordPathOf(output);
  std::string text, refused;
  const auto unusable = [&](const std::string& reason) -> std::optional<FrameRecord> {
    if (why != nullptr) *why = "frame record \"" + path + "\" not used: " + reason;
    return std::nullopt;
  };
  if (why != nullptr) why->clear();
  // Anyone who writes to a shared output folder can put anything here: a
  // link, a FIFO or a huge file is no record, and costs nothing to look at.
  if (!media::ReadSmallFile(path, kFrameRecordMaxBytes, /*follow=*/false, text, refused)) {
    return refused.empty() ? std::nullopt : unusable(refused);
  }
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return unusable("it is not a JSON object");
  try {
    FrameRecord r;
    r.frame = j.at("frame").get<std::int64_t>();
    r.settings = j.at("settings").get<std::string>();
    r.input = j.at("input").get<std::string>();
    r.simd = j.at("simd").get<std::string>();
    r.host = j.at("host").get<std::string>();
    r.size = j.at("size").get<std::int64_t>();
    r.modified = j.at("modified").get<std::string>();
    r.digest = j.at("digest").get<std::string>();
    r.rendered_at = j.value("rendered_at", "");
    return r;
  } catch (const nlohmann::json::exception&) {
    return unusable("a field is missing or of the wrong type");
  }
}

bool FrameIsCurrent(const std::string& output, const std::string& settings, std::int64_t frame,
                    const std::string& input, SkipCheck check, std::string* why) {
  if (why != nullptr) why->clear();
  struct stat st {};
  if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto r = ReadFrameRecord(output, why);
  if (!r || r->settings != settings || r->frame != frame || r->input != input ||
      r->size != st.st_size || r->modified != Modified(st)) {
    return false;
  }
  if (check == SkipCheck::kContent) {
    try {
      return DigestOfFile(output) == r->digest;
    } catch (const media::InputOutputError&) {
      return false;
    }
  }
  return true;
}

}  // namespace qb::farm
