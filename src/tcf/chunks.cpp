#include "tcf/chunks.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace tcfmemory {

void *takeChunk(size_t &size) {
    if (size < hugeSize)
        return ::operator new(size);
    // Mapped here, not by malloc: freeing a large block of malloc's raises
    // the size from which malloc maps memory instead of reusing its heap,
    // and large tables made later would then be cleared by hand, page by
    // page.
    size = (size + hugeSize - 1) & ~(hugeSize - 1);
    const size_t mapped = size + hugeSize;
    void *at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    // Aligned to a huge page; the rest of the mapping goes back.
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (start + hugeSize - 1) & ~uintptr_t(hugeSize - 1);
    if (aligned > start)
        munmap(at, aligned - start);
    if (aligned + size < start + mapped)
        munmap(reinterpret_cast<void *>(aligned + size), start + mapped - aligned - size);
    // Only a hint: the kernel may back the chunk with small pages.
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void giveChunk(void *chunk, size_t size) {
    if (size < hugeSize)
        ::operator delete(chunk);
    else
        munmap(chunk, size);
}

void adviseHuge(void *at, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t first = (start + hugeSize - 1) & ~uintptr_t(hugeSize - 1);
    const uintptr_t end = (start + bytes) & ~uintptr_t(hugeSize - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

namespace {
constexpr size_t slotAlignment = alignof(void *);
}

SlotPool::SlotPool(size_t slotSize)
    : mSlotSize(std::max((slotSize + slotAlignment - 1) & ~(slotAlignment - 1), sizeof(FreeSlot))) {
}

SlotPool::~SlotPool() {
    releaseAll();
}

void *SlotPool::take() {
    Lock lock(mBusy);
    ++mLive;
    if (FreeSlot *slot = mFree) {
        mFree = slot->next;
        return slot;
    }
    if (size_t(mEnd - mNext) < mSlotSize) {
        size_t size = std::max(mNextChunk, sizeof(Chunk) + mSlotSize);
        mNextChunk = std::min(2 * mNextChunk, hugeSize);
        Chunk *c;
        try {
            c = static_cast<Chunk *>(takeChunk(size));
        } catch (...) {
            --mLive;
            throw;
        }
        c->next = mChunks;
        c->size = size;
        mChunks = c;
        ++mChunkCount;
        // Slots start past the header, at the alignment of any object.
        mNext = reinterpret_cast<char *>(c) + ((sizeof(Chunk) + alignof(std::max_align_t) - 1) &
                                               ~(alignof(std::max_align_t) - 1));
        mEnd = reinterpret_cast<char *>(c) + size;
    }
    void *slot = mNext;
    mNext += mSlotSize;
    return slot;
}

void SlotPool::give(void *slot) {
    if (!slot)
        return;
    Lock lock(mBusy);
    auto *f = static_cast<FreeSlot *>(slot);
    f->next = mFree;
    mFree = f;
    if (--mLive == 0)
        releaseAll();
}

size_t SlotPool::live() const {
    Lock lock(mBusy);
    return mLive;
}

size_t SlotPool::chunks() const {
    Lock lock(mBusy);
    return mChunkCount;
}

void SlotPool::releaseAll() {
    for (Chunk *c = mChunks; c;) {
        Chunk *next = c->next;
        giveChunk(c, c->size);
        c = next;
    }
    mChunks = nullptr;
    mChunkCount = 0;
    mFree = nullptr;
    mNext = mEnd = nullptr;
    mNextChunk = 4096;
}

} // namespace tcfmemory
