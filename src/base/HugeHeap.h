// The heap's next stretch in the kernel's huge pages (2 MiB), for a request about
// to build megabytes of records: a page that lists every event of the game. On the
// virtual machines the system runs on, a page fault costs tens of microseconds
// under load, and such a page took some two thousand of them, a fifth of its time;
// one huge page stands for 512. Where the kernel gives huge pages only to memory
// that asks (transparent_hugepage "madvise"), this asks; where it gives them
// anyway, or never, the request runs as before. Blocks of up to 32 MiB are taken
// from the heap from then on, and the heap keeps what is freed, so that they too
// sit in the huge pages. glibc's allocator only; elsewhere it does nothing.
#pragma once

#include <cstddef>

namespace oxmere::HugeHeap {

// Grows the heap by `bytes` (address space only: a page is backed when first
// touched) and asks for huge pages for it; the next blocks are carved from its
// first huge page on, the stretch below it left untouched. Once per process;
// later calls do nothing.
void reserve(size_t bytes);

}  // namespace oxmere::HugeHeap
