// ELF builds have no resource table: the same bytes sit in a read-only
// section ".pipl" of the module, where a host (or the stand-in) can find them
// by reading the file.
#include "resources/pipl_bytes.h"

namespace qb {
namespace {

[[gnu::section(".pipl"), gnu::used]] constexpr PiplBytes kPiplSection = kPiplBytes;

}  // namespace
}  // namespace qb
