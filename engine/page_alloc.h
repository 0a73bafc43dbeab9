#pragma once
// An allocator that takes large arrays as whole pages straight from the
// kernel. They are then returned to the system the moment they are replaced
// (the C allocator may keep a freed array resident), and the kernel may back
// them with huge pages, which cuts the TLB misses of random slot access.
// Small arrays come from operator new as usual.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace flipstone {

constexpr size_t PAGE_ARRAY_MIN_BYTES = size_t{1} << 20;

template <typename T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < PAGE_ARRAY_MIN_BYTES) return static_cast<T*>(::operator new(bytes));
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint; refusal is harmless
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < PAGE_ARRAY_MIN_BYTES) ::operator delete(p);
    else munmap(p, bytes);
  }

  template <typename U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

}  // namespace flipstone
