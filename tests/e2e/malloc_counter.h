// Counts heap requests made by anyone in the process (the test, the loaded
// module, the C++ and OpenMP runtimes) while counting is on, with the return
// address of each caller, so that a request can be traced to the library that
// made it. malloc and its relatives and the global operator new are replaced
// for the whole process; glibc lets a program do so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qb::e2e::heap {

void StartCounting();  // clears the counts
void StopCounting();

struct Request {
  const void* caller;  // return address in the code that asked
  bool operator_new;   // operator new (any form) rather than malloc & co.
};

// Requests seen while counting, in order (at most the first 256 are kept).
std::vector<Request> Requests();
std::size_t RequestCount();  // all of them

// The file of the loaded object that holds `address` (dladdr), or "?".
std::string ObjectFileOf(const void* address);

}  // namespace qb::e2e::heap
