// Storage of whole-grid work arrays, for every program that holds a grid in memory. Blocks of
// 2 MB and more are 2 MB aligned and, on Linux, offered transparent huge pages, so that a grid of
// millions of cells is mapped with a few hundred page faults instead of many thousands: on large
// grids the faults, not the arithmetic, can dominate a pass. The advice changes nothing else.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hs {

inline constexpr std::size_t kHugePage = std::size_t(1) << 21;

inline void* allocate_work_block(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

inline void free_work_block(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugePage) ::operator delete(p);
  else std::free(p);
}

template <class T>
struct WorkAllocator {
  using value_type = T;
  WorkAllocator() = default;
  template <class U>
  WorkAllocator(const WorkAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_work_block(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_work_block(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const WorkAllocator<U>&) const noexcept { return true; }
};

template <class T>
using WorkArray = std::vector<T, WorkAllocator<T>>;
using WorkGrid = WorkArray<float>;

// The same storage for arrays whose every element a pass writes before reading it: a new
// element is left as the memory gives it, so that sizing such an array does not write the
// whole block once more before the pass does (FreshArray<float>(n) holds n unset values;
// FreshArray<float>(n, v) still fills).
template <class T>
struct FreshAllocator : WorkAllocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = FreshAllocator<U>;
  };
  FreshAllocator() = default;
  template <class U>
  FreshAllocator(const FreshAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using FreshArray = std::vector<T, FreshAllocator<T>>;

}  // namespace hs
