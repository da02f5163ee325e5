// Recycled coroutine frames of frame-stepped tasks (see Task.h).
#include <array>
#include <cstddef>
#include <new>

#include "platform/Task.h"

namespace platform::detail {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;  // the sanitizer sees every frame's life
#else
constexpr bool kRecycle = true;
#endif

// Sizes are rounded up to kStep; frames above kLargest are not kept. Each size keeps at most
// kKept free frames, so the lists hold little memory.
constexpr std::size_t kStep = 64;
constexpr std::size_t kLargest = 2048;
constexpr std::size_t kSizes = kLargest / kStep;
constexpr std::size_t kKept = 128;

struct FreeList {
  std::array<void*, kKept> frames{};
  std::size_t count = 0;
};

struct FreeLists {
  std::array<FreeList, kSizes> bySize;
  ~FreeLists() {
    for (FreeList& list : bySize)
      for (std::size_t i = 0; i < list.count; ++i)
        ::operator delete(list.frames[i]);
  }
};

FreeLists& Lists() {
  thread_local FreeLists lists;
  return lists;
}

// The list of the size class, or null for a frame that is not kept.
FreeList* ListFor(std::size_t size) {
  if (!kRecycle || size == 0 || size > kLargest) return nullptr;
  return &Lists().bySize[(size - 1) / kStep];
}

std::size_t Rounded(std::size_t size) {
  return (size + kStep - 1) / kStep * kStep;
}

}  // namespace

void* AllocateTaskFrame(std::size_t size) {
  FreeList* list = ListFor(size);
  if (!list) return ::operator new(size);
  if (list->count > 0) return list->frames[--list->count];
  return ::operator new(Rounded(size));
}

void FreeTaskFrame(void* frame, std::size_t size) noexcept {
  FreeList* list = ListFor(size);
  if (list && list->count < kKept) {
    list->frames[list->count++] = frame;
    return;
  }
  ::operator delete(frame);
}

}  // namespace platform::detail
