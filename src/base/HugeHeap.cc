#include "base/HugeHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace oxmere::HugeHeap {

void reserve(size_t bytes) {
#if defined(__GLIBC__)
  static bool reserved = false;
  if (reserved) return;
  reserved = true;
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // glibc's largest threshold: larger blocks still get a mapping of their own.
  constexpr int kFromHeap = 32 << 20;
  // The top of the heap, where growth goes, before and after it grows. A heap that
  // cannot grow in place (another mapping above it) is left as it is.
  const struct mallinfo2 before = mallinfo2();
  if (before.keepcost >= static_cast<size_t>(kFromHeap) / 2) return;
  mallopt(M_MMAP_THRESHOLD, kFromHeap);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(bytes * 2, INT32_MAX)));
  auto* start = static_cast<char*>(sbrk(0));
  // A block larger than the free top makes the heap grow, by the padding as well;
  // freed at once, all of it is the free top that later blocks are carved from.
  mallopt(M_TOP_PAD, static_cast<int>(std::min<size_t>(bytes, INT32_MAX)));
  void* volatile grown = malloc(before.keepcost + 4096);
  free(grown);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default for later growth
  auto* end = static_cast<char*>(sbrk(0));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(kHuge - 1);
  if (to <= from) return;
  // Advice only: refused, the pages are the usual ones.
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
  // Blocks are carved from the free top in turn, which begins below the first huge
  // page: the stretch up to it is taken by one block that is never freed nor
  // touched (only its header is written), so that what the request builds starts
  // in the huge pages rather than in some hundreds of small ones.
  const uintptr_t top = reinterpret_cast<uintptr_t>(end) - mallinfo2().keepcost;
  constexpr uintptr_t kHeader = 2 * sizeof(size_t);  // glibc's chunk header
  if (from <= top + 2 * kHeader) return;
  void* filler = malloc(from - top - kHeader);
  if (filler != reinterpret_cast<void*>(top + kHeader)) free(filler);  // not the top's
#else
  (void)bytes;
#endif
}

}  // namespace oxmere::HugeHeap
