// Nothing on the render path asks for heap memory. Every malloc-family call
// and operator new in the process is counted from right before EffectMain to
// right after it (the stand-in host itself allocates nothing in between),
// after warm-up renders, so that the stacks of the render's helper threads
// are the C library's to reuse. Each request is traced to the library that
// made it. CTest runs this suite with QUENVALE_THREADS 1, 2 and 7.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tests/e2e/e2e_frames.h"
#include "tests/e2e/malloc_counter.h"

namespace qb::e2e {
namespace {

using HeapDuringRender = ModuleTest;

// The replacements are in effect: the process's libraries (the module among
// them) bind to them, and requests from this program are seen.
TEST_F(HeapDuringRender, CounterSeesRequests) {
  void* (*const replaced_new)(std::size_t) = &::operator new;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void*>(&std::malloc));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_Znwm"), reinterpret_cast<void*>(replaced_new));
  void* (*volatile allocate)(std::size_t) = &std::malloc;
  heap::StartCounting();
  void* p = allocate(24);
  void* q = ::operator new(24);
  heap::StopCounting();
  std::free(p);
  ::operator delete(q);
  ASSERT_EQ(heap::RequestCount(), 2u);
  const std::vector<heap::Request> seen = heap::Requests();
  EXPECT_FALSE(seen[0].operator_new);
  EXPECT_TRUE(seen[1].operator_new);
  const std::string self = heap::ObjectFileOf(reinterpret_cast<const void*>(&heap::Requests));
  EXPECT_EQ(heap::ObjectFileOf(seen[0].caller), self);
}

TEST_F(HeapDuringRender, RenderAsksForNoMemory) {
  const std::string module =
      heap::ObjectFileOf(reinterpret_cast<const void*>(host().module().effect_main()));
  const char* threads = std::getenv("QUENVALE_THREADS");
  const std::string team = threads != nullptr ? threads : "the processors'";
  std::map<std::string, std::size_t> by_object;
  std::size_t total = 0;
  for (const char* name : {"defaults", "turbulent_wrap_dispersion", "rotated_ellipse_rim"}) {
    const Look& look = FindLook(name);
    const ParamValues params = ParamsOf(look);
    for (Depth depth : kDepths) {
      SCOPED_TRACE(std::string(name) + " " + DepthName(depth));
      const World input = MakeInput(look, depth);
      World output = MakeOutput(look, depth);
      RenderRequest request = MakeRequest(look, params, input, output);
      for (int warm_up = 0; warm_up < 2; ++warm_up) {
        ASSERT_EQ(host().Render(request).err, PF_Err_NONE);
      }
      request.options.before_call = [] { heap::StartCounting(); };
      request.options.after_call = [] { heap::StopCounting(); };
      ASSERT_EQ(host().Render(request).err, PF_Err_NONE);
      const std::size_t count = heap::RequestCount();
      const std::vector<heap::Request> requests = heap::Requests();
      ASSERT_EQ(requests.size(), count) << "more requests than recorded";
      total += count;
      for (const heap::Request& r : requests) {
        const std::string object = heap::ObjectFileOf(r.caller);
        ++by_object[object + (r.operator_new ? " (operator new)" : " (malloc)")];
        EXPECT_FALSE(r.operator_new) << "operator new from " << object;
        EXPECT_NE(object, module) << "the module itself asked for memory";
      }
      EXPECT_EQ(count, 0u) << "with threads: " << team;
    }
  }
  std::string summary =
      "threads " + team + ": " + std::to_string(total) + " heap requests in 9 renders";
  for (const auto& [object, n] : by_object) summary += "; " + std::to_string(n) + " from " + object;
  RecordProperty("heap_requests", summary);
  std::printf("%s\n", summary.c_str());
}

}  // namespace
}  // namespace qb::e2e
