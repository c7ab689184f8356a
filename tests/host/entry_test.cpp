// EffectMain's dispatch and exception guard, global setup, the version
// packing, and the registration entry point.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/effect_entry.h"
#include "tests/host/fake_host.h"

namespace qb::test {
namespace {

// Calls the effect's two exported entry points the way a host would and checks what comes back.
// Selectors go to EffectMain either with null pointers and a marked PF_OutData, where a byte
// comparison exposes stray writes, or through FakeHost, whose callbacks throw on request to
// exercise the exception guard. Registration runs through RecordRegistration, which copies its
// arguments into the record that gRegistration points to, so that pointer has to be set before
// PluginDataEntryFunction is called.
TEST(EffectMainDispatch, UnhandledCommandsReadAndWriteNothing) {
  // Negative selectors must not alias the handled ones: 0xFFFFFF00 and
  // 0x10B share a low byte with ABOUT and RENDER.
  const PF_Cmd commands[] = {2,    3,    5,    6,       7,           8,           9,           10,
                             12,   13,   14,   15,      33,          34,          256,         257,
                             260,  267,  4096, INT_MAX, -1,          -2,          -11,         -256,
                             -255, -252, -245, INT_MIN, INT_MIN + 1, INT_MIN + 4, INT_MIN + 11};
  // The out-of-range values keep the low byte of a handled selector: 257 leaves 1, 260 leaves 4
  // and -245 (0xFFFFFF0B) leaves 11. A dispatch that narrowed cmd to a byte would run a real
  // handler here.
  for (const PF_Cmd cmd : commands) {
    SCOPED_TRACE(cmd);
    PF_OutData out;
    FillBytes(out, 0x5C);
    PF_OutData before;
    FillBytes(before, 0x5C);
    // A null in_data: the command must not even look at it.
    EXPECT_EQ(EffectMain(cmd, nullptr, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_TRUE(SameBytes(out, before));
  }
}

TEST(EffectMainDispatch, GlobalSetupAssignsVersionAndFlags) {
  // Several backgrounds are needed because a stray write of 0x00 cannot be seen over a 0x00 fill.
  // The 0xFF fill also catches flags that are OR-ed into the old value instead of assigned.
  const unsigned char fills[] = {0x00, 0xFF, 0x5C};
  for (const unsigned char fill : fills) {
    SCOPED_TRACE(fill);
    PF_OutData out;
    FillBytes(out, fill);
    PF_OutData expected = out;
    expected.my_version = 0x80001;
    expected.out_flags = 0x06000004;
    expected.out_flags2 = 0x08000000;
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    // The byte comparison below covers these fields too; checking them singly names the one that
    // is wrong.
    EXPECT_EQ(out.my_version, 0x80001u);
    EXPECT_EQ(out.out_flags, 0x06000004);
    EXPECT_EQ(out.out_flags2, 0x08000000);
    EXPECT_TRUE(SameBytes(out, expected)) << "global setup wrote outside its three fields";
  }
}

struct VersionCase {
  A_u_long vers, subvers, bugvers, stage, build;
  A_u_long packed;
};

TEST(PackedVersion, FieldsLandInTheirBits) {
  const VersionCase cases[] = {
      {1, 0, 0, PF_Stage_DEVELOP, 1, 0x00080001},  // this effect: 1.0.0 develop build 1
      {0, 0, 0, 0, 511, 0x000001FF},               // build: bits 0-8
      {0, 0, 0, PF_Stage_RELEASE, 0, 0x00000600},  // stage: bits 9-10
      {0, 0, 15, 0, 0, 0x00007800},                // bugfix: bits 11-14
      {0, 15, 0, 0, 0, 0x00078000},                // subversion: bits 15-18
      {7, 0, 0, 0, 0, 0x00380000},                 // version, low three bits: 19-21
      {8, 0, 0, 0, 0, 0x04000000},                 // version >> 3: bits 26-29
      {127, 0, 0, 0, 0, 0x3C380000},
      {2, 3, 4, PF_Stage_ALPHA, 5, 0x0011A205},
  };
  // The last case mixes all fields: 2 << 19 is 0x100000, 3 << 15 is 0x18000, 4 << 11 is 0x2000,
  // alpha (1) << 9 is 0x200 and build is 5, which add up to 0x11A205.
  for (const VersionCase& c : cases) {
    EXPECT_EQ(PF_VERSION(c.vers, c.subvers, c.bugvers, c.stage, c.build), c.packed)
        << c.vers << '.' << c.subvers << '.' << c.bugvers << " stage " << c.stage << " build "
        << c.build;
  }
}

// ------------------------------------------------------------ exception guard

TEST(EffectMainGuard, IntegerExceptionsReturnTheirValue) {
  // The braces turn the enumerators into PF_Err, since the list needs a single element type. 1234
  // and -7 show that the guard passes on values without a named code.
  for (const PF_Err code :
       {PF_Err{PF_Err_OUT_OF_MEMORY}, PF_Err{PF_Err_INVALID_CALLBACK}, 1234, -7}) {
    SCOPED_TRACE(code);
    FakeHost host;
    host.addParamThrows = FakeHost::Throw::kInteger;
    host.thrownCode = code;
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), code);
  }
}

TEST(EffectMainGuard, ForeignExceptionsBecomeInternalStructDamaged) {
  {
    FakeHost host;
    host.addParamThrows = FakeHost::Throw::kForeign;
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // FakeHost records a definition before it throws, so a size of 1 means setup ended at its
    // first add_param call.
    EXPECT_EQ(host.addedDefinitions.size(), 1u);
  }
  {
    // Thrown while the ANSI suite is held: it must still be released.
    FakeHost host;
    host.sprintfThrows = true;
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.sprintfCalls, 1);
    EXPECT_EQ(host.acquisitions, 1);
    EXPECT_EQ(host.releases, 1);
  }
}

// ------------------------------------------------------------ registration

struct Registration {
  int calls = 0;
  PF_PluginDataPtr context = nullptr;
  std::string name, matchName, category, entryPoint;
  A_long kind = 0, apiVersion = 0, apiSubversion = 0, reservedInfo = 0;
  // Input, unlike the fields above: the test sets it and the callback returns it.
  A_long result = 0;
};
// Gives the callback access to the current test's record, since its own context argument is one of
// the values under test. RecordRegistration dereferences it unchecked, so it must be non-null
// during the call.
thread_local Registration* gRegistration = nullptr;

std::string FromHost(const A_u_char* text) {
  return reinterpret_cast<const char*>(text);
}

A_long RecordRegistration(PF_PluginDataPtr inPtr, const A_u_char* name, const A_u_char* match_name,
                          const A_u_char* category, const A_u_char* entry_point_name, A_long kind,
                          A_long api_version, A_long api_subversion, A_long reserved_info) {
  Registration& r = *gRegistration;
  ++r.calls;
  r.context = inPtr;
  // The strings are copied, so the checks after the call do not depend on the lifetime of the
  // effect's pointers.
  r.name = FromHost(name);
  r.matchName = FromHost(match_name);
  r.category = FromHost(category);
  r.entryPoint = FromHost(entry_point_name);
  r.kind = kind;
  r.apiVersion = api_version;
  r.apiSubversion = api_subversion;
  r.reservedInfo = reserved_info;
  return r.result;
}

TEST(PluginDataEntry, RegistersOnceAndReturnsTheCallbacksResult) {
  for (const A_long result : {0, 1, A_long{PF_Err_OUT_OF_MEMORY}, -3, 0x7FFFFFFF}) {
    SCOPED_TRACE(result);
    Registration registration;
    registration.result = result;
    gRegistration = &registration;
    // Its address serves as a distinctive context pointer that is compared but not dereferenced
    // here.
    int contextObject = 0;
    const auto context = reinterpret_cast<PF_PluginDataPtr>(&contextObject);

    EXPECT_EQ(PluginDataEntryFunction(context, &RecordRegistration, nullptr, "host", "1.0"),
              result);

    // Cleared before registration goes out of scope, so no dangling pointer is left for the next
    // iteration.
    gRegistration = nullptr;
    EXPECT_EQ(registration.calls, 1);
    EXPECT_EQ(registration.context, context);
    EXPECT_EQ(registration.name, "Quenvale Blur");
    EXPECT_EQ(registration.matchName, "Zinto_QuenvaleBlur");
    EXPECT_EQ(registration.category, "Blur & Sharpen");
    EXPECT_EQ(registration.entryPoint, "EffectMain");
    EXPECT_EQ(registration.kind, 0x65464B54);  // 'eFKT'
    EXPECT_EQ(registration.apiVersion, 13);
    EXPECT_EQ(registration.apiSubversion, 28);
    EXPECT_EQ(registration.reservedInfo, 8);
  }
}

}  // namespace
}  // namespace qb::test
