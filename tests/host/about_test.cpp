// The About command: its text, the video editor's early return, and the
// failure paths when the ANSI suite cannot be had.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/effect_entry.h"
#include "tests/host/fake_host.h"

namespace qb::test {
namespace {

constexpr char kAboutText[] =
    "Quenvale Blur, v1.0\rOrganic dissolving blur driven by flow-field advection.";
// The tests use 76 as the length with the NUL, and 19 as the place of the carriage return after
// "Quenvale Blur, v1.0"; this catches an edit that changes the total length.
static_assert(sizeof kAboutText - 1 == 75);

TEST(About, WritesTheTextWithACarriageReturn) {
  // Any host but the video editor gets the text, whatever it calls itself.
  for (const A_long appl_id : {PF_ApplId_AFTER_EFFECTS, 0, PF_FourCC("PrMR")}) {
    SCOPED_TRACE(appl_id);
    // A new host for each id, so the call counts start again from zero.
    FakeHost host(appl_id);
    // A copy of the whole output record with only the text changed. Comparing all its bytes
    // catches a write to any other field or beyond the NUL.
    PF_OutData expected = host.out_data;
    std::memcpy(expected.return_msg, kAboutText, sizeof kAboutText);  // with its NUL

    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);

    EXPECT_EQ(std::string(host.out_data.return_msg, 76), std::string(kAboutText, 76));
    EXPECT_EQ(host.out_data.return_msg[19], '\r');
    EXPECT_TRUE(SameBytes(host.out_data, expected)) << "About wrote outside the text";
    EXPECT_EQ(host.sprintfCalls, 1);
    // Fatal, because the next line reads the first recorded name, which would not exist if no
    // suite was acquired.
    ASSERT_EQ(host.acquisitions, 1);
    EXPECT_EQ(host.acquiredNames[0], "PF ANSI Suite");
    EXPECT_EQ(host.acquiredVersions[0], 1);
    ASSERT_EQ(host.releases, 1);
    EXPECT_EQ(host.releasedNames[0], "PF ANSI Suite");
    EXPECT_EQ(host.releasedVersions[0], 1);
  }
}

// The early return has to come before the suite is requested, so the acquire count must be zero as
// well as the text untouched.
TEST(About, LeavesEverythingAloneUnderTheVideoEditor) {
  FakeHost host(PF_ApplId_PREMIERE);
  const PF_OutData before = host.out_data;
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);
  EXPECT_TRUE(SameBytes(host.out_data, before));
  EXPECT_EQ(host.acquireCalls, 0);
  EXPECT_EQ(host.releases, 0);
  EXPECT_EQ(host.sprintfCalls, 0);
}

// Each field switches on one fault in FakeHost, so a row can combine them, such as an error code
// together with a usable pointer.
struct FailureCase {
  const char* what;
  bool nullBasicSuite;
  SPErr acquireError;
  bool errorWithSuite;
  bool nullSuite;
};

TEST(About, UnavailableSuiteFailsWithBadCallbackParam) {
  // An error code counts even when a pointer comes with it, and a null suite counts even when the
  // code is 0. The codes 7 and -1 show that the sign does not matter.
  const FailureCase cases[] = {
      {"null pica_basicP", true, 0, false, false},
      {"AcquireSuite fails", false, 7, false, false},
      {"AcquireSuite fails but hands out a pointer", false, -1, true, false},
      {"AcquireSuite yields a null suite", false, 0, false, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    if (c.nullBasicSuite) {
      host.in_data.pica_basicP = nullptr;
    }
    host.acquireError = c.acquireError;
    host.acquireErrorWithSuite = c.errorWithSuite;
    host.acquireYieldsNull = c.nullSuite;
    const PF_OutData before = host.out_data;

    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);

    EXPECT_TRUE(SameBytes(host.out_data, before)) << "return_msg or other output written";
    EXPECT_EQ(host.sprintfCalls, 0);
    // Without a basic suite there is nothing to call; in the other rows one attempt is made and
    // not repeated.
    EXPECT_EQ(host.acquireCalls, c.nullBasicSuite ? 0 : 1);
    EXPECT_EQ(host.releases, host.acquisitions) << "acquisitions and releases unbalanced";
  }
}

}  // namespace
}  // namespace qb::test
