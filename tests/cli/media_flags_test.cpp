// Media's failures and notes as the command line prints them: each names its
// setting by the flag that changes it, where media tells only the setting.
#include "cli/media_flags.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "media/errors.h"

namespace {

using qb::media::Setting;

TEST(MediaFlags, FailuresGetTheFlagOfTheSettingTheyConcern) {
  const struct {
    std::shared_ptr<std::exception> failure;
    const char* printed;
    const char* fault;  // what the row catches
  } rows[] = {
      {std::make_shared<qb::media::OverPixelBudget>(
           "cannot read \"a.png\": 8x8 is 64 pixels, over the budget of 10", 64, 10),
       "cannot read \"a.png\": 8x8 is 64 pixels, over the budget of 10 (--max-pixels)",
       "the budget's flag lost, or written where the text would not end"},
      {std::make_shared<qb::media::UnknownEncoder>("nope"),
       "--codec nope: no such video encoder here",
       "an unknown encoder's flag after its name rather than before"},
      {std::make_shared<qb::media::SettingRefused>("a .mp4 file cannot hold ffv1 video",
                                                   Setting::kCodec),
       "a .mp4 file cannot hold ffv1 video (--codec)", "a refused value without its flag"},
      {std::make_shared<qb::media::InputOutputError>("cannot read \"a.png\": no such file"),
       "cannot read \"a.png\": no such file", "a flag added to a failure no setting changes"},
      {std::make_shared<std::runtime_error>("out of memory"), "out of memory",
       "a failure of another room altered"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(qb::cli::WithFlag(*row.failure), row.printed) << row.fault;
  }
  const qb::media::OverPixelBudget budget("x", 64, 10);
  EXPECT_EQ(budget.pixels, 64);
  EXPECT_EQ(budget.budget, 10);
  EXPECT_EQ(qb::media::UnknownEncoder("nope").name, "nope");
}

TEST(MediaFlags, NotesNameTheirSettingByItsFlag) {
  EXPECT_EQ(qb::cli::NoteText({"note: part 0 is used (", Setting::kSubimage, " picks another)"}),
            "note: part 0 is used (--subimage picks another)");
  EXPECT_EQ(qb::cli::NoteText({"not the uint8 asked for (", Setting::kDataType, ")"}),
            "not the uint8 asked for (-d)");
  EXPECT_EQ(qb::cli::NoteText(std::string("note: a plain line (--not-a-setting)")),
            "note: a plain line (--not-a-setting)");
  // Every setting has a flag of the program's.
  for (const Setting s :
       {Setting::kMaxPixels, Setting::kCodec, Setting::kSubimage, Setting::kFixnan, Setting::kDepth,
        Setting::kDataType, Setting::kDownsample}) {
    EXPECT_EQ(qb::cli::FlagOf(s).front(), '-');
  }
}

}  // namespace
