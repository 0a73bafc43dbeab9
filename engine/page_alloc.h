#pragma once
// The engine's one home for memory in pages straight from the kernel: a run
// aligned to a huge page for a table of fixed size (the game search's and the
// solver's), and below, an array that grows by remapping (the minimax's).
//
// A zero-filled array of a trivially copyable type that grows keeping its
// contents, in whole pages straight from the kernel: it grows by remapping, so
// its pages are never copied and an old and a new array never exist side by
// side; it goes back to the system the moment it is freed, where the C
// allocator might keep it resident; and the kernel may back it with huge
// pages, which cuts the TLB misses of random slot access.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace flipstone {

constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// What huge_pages_map(bytes) maps: whole huge pages from one on, whole pages below.
inline size_t huge_pages_size(size_t bytes) {
  const size_t unit = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + unit - 1) / unit * unit;
}

// Fresh zero pages for `bytes`, starting on a huge-page boundary and advised
// as huge pages (a hint; refusal is harmless), so that slots read at random
// miss the TLB less; only the pages touched cost memory. nullptr when the
// kernel refuses. One huge page more is mapped, then the ends outside the
// aligned run are given back.
inline void* huge_pages_map(size_t bytes) noexcept {
  const size_t size = huge_pages_size(bytes);
  void* p = mmap(nullptr, size + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (base + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
  if (start > base) munmap(p, start - base);
  if (const size_t tail = base + HUGE_PAGE_BYTES - start) munmap(reinterpret_cast<void*>(start + size), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

inline void huge_pages_unmap(void* p, size_t bytes) noexcept { munmap(p, huge_pages_size(bytes)); }

template <typename T>
class PageArray {
  static_assert(std::is_trivially_copyable_v<T>, "moved as bytes");

 public:
  PageArray() = default;
  PageArray(const PageArray& other) {
    if (other.size_ == 0) return;
    PageArray copy;
    copy.resize(other.size_);
    std::memcpy(copy.data_, other.data_, other.size_ * sizeof(T));
    swap(copy);
  }
  PageArray(PageArray&& other) noexcept { swap(other); }
  PageArray& operator=(PageArray other) noexcept {
    swap(other);
    return *this;
  }
  ~PageArray() { release(data_, bytes_); }

  void swap(PageArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity_bytes() const { return bytes_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // Grows to n elements (never shrinks); the new ones are zero. Throws
  // std::bad_alloc with the array unchanged.
  void resize(size_t n) {
    if (n <= size_) return;
    if (n > SIZE_MAX / sizeof(T) - page_size()) throw std::bad_alloc();
    const size_t want = n * sizeof(T);
    if (want > bytes_) {
      // Pages added by either call are the kernel's fresh zero pages, and
      // nothing is ever written past size_.
      const size_t bytes = round_to_pages(want);
      void* p = data_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      madvise(p, bytes, MADV_HUGEPAGE);  // a hint; refusal is harmless
#endif
      data_ = static_cast<T*>(p);
      bytes_ = bytes;
    }
    size_ = n;
  }

 private:
  static size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static size_t round_to_pages(size_t bytes) {
    const size_t page = page_size();
    return (bytes + page - 1) / page * page;
  }
  static void release(T* p, size_t bytes) {
    if (p != nullptr) munmap(p, bytes);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t bytes_ = 0;
};

}  // namespace flipstone
