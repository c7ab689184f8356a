// A minimal in-process host for driving the handlers directly: it records
// every callback the effect makes and can be told to fail or throw.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/effect_entry.h"

namespace qb::test {

// Fills an object's bytes with a marker so that any write shows up.
template <typename T>
void FillBytes(T& object, unsigned char marker) {
  std::memset(static_cast<void*>(&object), marker, sizeof object);
}

template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class FakeHost {
 public:
  enum class Throw { kNothing, kInteger, kForeign };

  // What the host does on the effect's calls.
  SPErr acquireError = 0;              // non-zero: AcquireSuite fails
  bool acquireYieldsNull = false;      // AcquireSuite succeeds with a null suite
  bool acquireErrorWithSuite = false;  // on failure, still writes a suite pointer
  int refuseAddParamAt = 0;            // 1-based add_param call to refuse, 0: none
  PF_Err refusalCode = PF_Err_NONE;
  Throw addParamThrows = Throw::kNothing;
  PF_Err thrownCode = PF_Err_NONE;
  bool sprintfThrows = false;

  // What the effect did.
  int acquireCalls = 0;
  int acquisitions = 0;  // successful AcquireSuite calls
  int releases = 0;
  std::vector<std::string> acquiredNames;
  std::vector<A_long> acquiredVersions;
  std::vector<std::string> releasedNames;
  std::vector<A_long> releasedVersions;
  std::vector<PF_ParamIndex> addParamIndices;
  std::vector<PF_ParamDef> addedDefinitions;  // byte copies
  std::vector<std::string> strcpySources;
  int sprintfCalls = 0;

  PF_InData in_data;
  PF_OutData out_data;

  explicit FakeHost(A_long appl_id = PF_ApplId_AFTER_EFFECTS) {
    FillBytes(in_data, 0);
    FillBytes(out_data, 0xA5);
    FillBytes(utils_, 0);
    FillBytes(basic_, 0);
    FillBytes(ansi_, 0);
    basic_.AcquireSuite = &AcquireSuite;
    basic_.ReleaseSuite = &ReleaseSuite;
    ansi_.sprintf = &Sprintf;
    ansi_.strcpy = &Strcpy;
    utils_.ansi.strcpy = &Strcpy;
    in_data.appl_id = appl_id;
    in_data.pica_basicP = &basic_;
    in_data.utils = &utils_;
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data.inter.add_param = &AddParam;
    active_ = this;
  }
  ~FakeHost() { active_ = nullptr; }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  PF_Err Send(PF_Cmd cmd) {
    return EffectMain(cmd, &in_data, &out_data, nullptr, nullptr, nullptr);
  }

 private:
  static FakeHost& Active() { return *active_; }

  static SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
    FakeHost& host = Active();
    ++host.acquireCalls;
    if (host.acquireError != 0) {
      if (host.acquireErrorWithSuite) {
        *suite = &host.ansi_;
      }
      return host.acquireError;
    }
    if (std::strcmp(name, kPFANSISuite) != 0 || version != kPFANSISuiteVersion1) {
      return 1;  // not a suite this host offers
    }
    ++host.acquisitions;
    host.acquiredNames.emplace_back(name);
    host.acquiredVersions.push_back(version);
    *suite = host.acquireYieldsNull ? nullptr : &host.ansi_;
    return 0;
  }

  static SPErr ReleaseSuite(const char* name, std::int32_t version) {
    FakeHost& host = Active();
    ++host.releases;
    host.releasedNames.emplace_back(name);
    host.releasedVersions.push_back(version);
    return 0;
  }

  static int Sprintf(A_char* dst, const A_char* fmt, ...) {
    FakeHost& host = Active();
    ++host.sprintfCalls;
    if (host.sprintfThrows) {
      throw std::runtime_error("host sprintf failed");
    }
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(dst, sizeof(PF_OutData::return_msg), fmt, args);
    va_end(args);
    return n;
  }

  static A_char* Strcpy(A_char* dst, const A_char* src) {
    Active().strcpySources.emplace_back(src);
    return std::strcpy(dst, src);
  }

  static PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) {
    FakeHost& host = *reinterpret_cast<FakeHost*>(effect_ref);
    host.addParamIndices.push_back(index);
    PF_ParamDef copy;
    std::memcpy(&copy, def, sizeof copy);
    host.addedDefinitions.push_back(copy);
    switch (host.addParamThrows) {
      case Throw::kInteger:
        throw PF_Err{host.thrownCode};
      case Throw::kForeign:
        throw std::runtime_error("host add_param failed");
      case Throw::kNothing:
        break;
    }
    if (static_cast<int>(host.addedDefinitions.size()) == host.refuseAddParamAt) {
      return host.refusalCode;
    }
    return PF_Err_NONE;
  }

  // The suite callbacks carry no context, so they reach the host through this.
  static inline thread_local FakeHost* active_ = nullptr;

  PF_UtilCallbacks utils_;
  SPBasicSuite basic_;
  PF_ANSICallbacksSuite1 ansi_;
};

}  // namespace qb::test
