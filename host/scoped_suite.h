// A host suite held for the lifetime of one handler's scope.
#pragma once

#include "hostapi/host_api.h"

namespace qb {

// Acquires a suite by name and version through the SP Basic Suite and releases
// it when the scope is left, also when it is left by an exception. Throws
// PF_Err_BAD_CALLBACK_PARAM when the suite cannot be had, a missing basic suite
// or acquisition function included. A call that the host answered with success
// counts as an acquisition even if it yields a null pointer, so that case is
// released before throwing. Without a release function nothing is released.
template <typename Suite>
class ScopedSuite {
 public:
  ScopedSuite(SPBasicSuite* basic, const char* name, A_long version)
      : basic_(basic), name_(name), version_(version) {
    if (basic_ == nullptr || basic_->AcquireSuite == nullptr) {
      throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
    const void* raw = nullptr;
    if (basic_->AcquireSuite(name_, version_, &raw) != 0) {
      throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
    if (raw == nullptr) {
      Release();
      throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
    suite_ = static_cast<const Suite*>(raw);
  }

  ~ScopedSuite() { Release(); }

  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  const Suite* operator->() const { return suite_; }

 private:
  void Release() {
    if (basic_->ReleaseSuite != nullptr) basic_->ReleaseSuite(name_, version_);
  }

  SPBasicSuite* basic_;
  const char* name_;
  A_long version_;
  const Suite* suite_ = nullptr;
};

}  // namespace qb
