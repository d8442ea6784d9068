// Arrays for the index of a long line, in the engine's memory for long
// lines (large_memory in engine.h) once they reach its size.
#ifndef QUILLON_ENGINE_LARGE_ARRAY_H_
#define QUILLON_ENGINE_LARGE_ARRAY_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace quillon {

// Out of memory: what std::allocator does, in builds with exceptions and
// without them (the playground's).
[[noreturn]] inline void FailLargeAllocation() {
#if defined(__cpp_exceptions)
  throw std::bad_alloc();
#else
  std::abort();
#endif
}

template <class T>
class LargeAllocator {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) FailLargeAllocation();
    if (n * sizeof(T) < large_memory::kFrom) return std::allocator<T>().allocate(n);
    void* p = large_memory::Allocate(n * sizeof(T));
    if (p == nullptr) FailLargeAllocation();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < large_memory::kFrom) {
      std::allocator<T>().deallocate(p, n);
    } else {
      large_memory::Release(p, n * sizeof(T));
    }
  }
  // resize(n) leaves the elements unset: every slot of the index is written
  // before it is read, and zeroing would touch each page once more.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
  friend bool operator!=(const LargeAllocator&, const LargeAllocator&) { return false; }
};

template <class T>
using LargeArray = std::vector<T, LargeAllocator<T>>;

}  // namespace quillon

#endif  // QUILLON_ENGINE_LARGE_ARRAY_H_
