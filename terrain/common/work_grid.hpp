// Storage of whole-grid work arrays of the terrain programs. Blocks of 2 MB and more are 2 MB
// aligned and, on Linux, offered transparent huge pages, so that a grid of millions of cells is
// mapped with a few hundred page faults instead of many thousands: on large grids the faults,
// not the arithmetic, can dominate a pass. The advice changes nothing else.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hs::terrain {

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

}  // namespace hs::terrain
