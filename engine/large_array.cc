#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quillon::large_memory {

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_FIXED)

namespace {

constexpr uintptr_t kHuge = uintptr_t{2} << 20;

// Whole 2 MiB stretches: a stretch is backed by a 2 MiB page only when the
// mapping covers all of it, and a block that grows keeps its old pages in
// the stretches they fill, so the new part starts on a boundary too. Pages
// are backed as they are touched, so the rounding costs address space, and
// memory only where an array reaches into its last stretch.
size_t Rounded(size_t nBytes) { return (nBytes + kHuge - 1) & ~(kHuge - 1); }

// nSize bytes (whole stretches) from a 2 MiB boundary, asking for 2 MiB pages.
void* MapAligned(size_t nSize) {
  if (nSize == 0 || nSize > SIZE_MAX - kHuge) return nullptr;
  void* pMap =
      mmap(nullptr, nSize + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pMap == MAP_FAILED) return nullptr;
  const auto nMap = reinterpret_cast<uintptr_t>(pMap);
  const uintptr_t nStart = (nMap + kHuge - 1) & ~(kHuge - 1);
  if (nStart > nMap) munmap(pMap, nStart - nMap);
  munmap(reinterpret_cast<void*>(nStart + nSize), nMap + kHuge - nStart);
  // Refused where the kernel has no such pages: ordinary pages then.
  (void)madvise(reinterpret_cast<void*>(nStart), nSize, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(nStart);
}

// The callers report failed reads and writes from errno, which a refused
// advice or mapping must not change under them.
class KeepErrno {
 public:
  KeepErrno() : nSaved_(errno) {}
  ~KeepErrno() { errno = nSaved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int nSaved_;
};

}  // namespace

void* Allocate(size_t nBytes) {
  const KeepErrno keep;
  return MapAligned(Rounded(nBytes));
}

void* Grow(void* p, size_t nOld, size_t nNew) {
  const KeepErrno keep;
  const size_t nOldSize = Rounded(nOld);
  // The mapping already reaches that far.
  if (Rounded(nNew) == nOldSize && nOldSize != 0) return p;
  void* pNew = MapAligned(Rounded(nNew));
  if (pNew != nullptr) {
    // The old pages move to the front of the new block as they are, 2 MiB
    // pages included: no copy, and nothing touched twice.
    if (mremap(p, nOldSize, nOldSize, MREMAP_MAYMOVE | MREMAP_FIXED, pNew) == MAP_FAILED) {
      std::memcpy(pNew, p, nOld);
      munmap(p, nOldSize);
    }
  }
  return pNew;
}

void Release(void* p, size_t nBytes) noexcept {
  const KeepErrno keep;
  munmap(p, Rounded(nBytes));
}

#else

void* Allocate(size_t nBytes) { return std::malloc(nBytes); }
void* Grow(void* p, size_t, size_t nNew) { return std::realloc(p, nNew); }
void Release(void* p, size_t) noexcept { std::free(p); }

#endif

}  // namespace quillon::large_memory
