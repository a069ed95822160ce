#ifndef KELSPLIT_TCF_CHUNKS_H
#define KELSPLIT_TCF_CHUNKS_H

// Memory in large pieces for what a configuration of many entries is made
// of: the resource tree and the entries themselves. On this kind of input
// the cost is less in the work per entry than in the pages it touches for
// the first time and in an allocation and a release per object.

#include <atomic>
#include <cstddef>
#include <thread>

namespace tcfmemory {

// Chunks from this size on are whole huge pages where the system gives them.
constexpr size_t hugeSize = size_t(2) << 20;

// At least `size` bytes, aligned for any object; `size` becomes what was
// given (a multiple of hugeSize from hugeSize on). Throws std::bad_alloc.
void *takeChunk(size_t &size);
// Gives back what takeChunk gave, with the size it gave.
void giveChunk(void *chunk, size_t size);
// Asks for huge pages for the whole huge pages within `bytes` at `at`
// (memory of its own, such as a large buffer of malloc's); only a hint.
void adviseHuge(void *at, size_t bytes);

// Slots of one size, cut from chunks that double up to hugeSize, with a
// list of the slots given back. When the last slot taken is given back,
// every chunk goes: a pool holds memory only while something lives in it.
// Safe to use from several threads.
class SlotPool {
public:
    explicit SlotPool(size_t slotSize);
    SlotPool(const SlotPool &) = delete;
    SlotPool &operator=(const SlotPool &) = delete;
    ~SlotPool();

    void *take();
    void give(void *slot);

    // Slots taken and not given back; chunks held.
    size_t live() const;
    size_t chunks() const;

private:
    struct Chunk {
        Chunk *next;
        size_t size;
    };
    struct FreeSlot {
        FreeSlot *next;
    };
    void releaseAll();

    // A lock that spins: it is held for a few instructions, and nearly
    // always by the only thread that uses the pool.
    class Lock {
    public:
        explicit Lock(std::atomic_flag &flag) : mFlag(flag) {
            while (mFlag.test_and_set(std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~Lock() { mFlag.clear(std::memory_order_release); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        std::atomic_flag &mFlag;
    };

    const size_t mSlotSize;
    mutable std::atomic_flag mBusy = ATOMIC_FLAG_INIT;
    Chunk *mChunks = nullptr;
    size_t mChunkCount = 0;
    FreeSlot *mFree = nullptr;
    char *mNext = nullptr; // the untouched rest of the newest chunk
    char *mEnd = nullptr;
    size_t mLive = 0;
    size_t mNextChunk = 4096;
};

// Whether objects come from the global heap all the same: under
// AddressSanitizer, which then sees a use after release.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool pooling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool pooling = false;
#else
constexpr bool pooling = true;
#endif
#else
constexpr bool pooling = true;
#endif

// Gives a class its own pool: `class T : public Pooled<T>`. An object of a
// derived class, of another size, comes from the global heap as before.
template <class T> class Pooled {
public:
    static void *operator new(size_t size) {
        static_assert(alignof(T) <= alignof(void *), "a slot is aligned to a pointer");
        return pooling && size == sizeof(T) ? pool().take() : ::operator new(size);
    }
    static void operator delete(void *object, size_t size) {
        if (pooling && size == sizeof(T))
            pool().give(object);
        else
            ::operator delete(object);
    }
    static SlotPool &pool() {
        // Never destroyed: an object may outlive static destruction.
        static SlotPool *const p = new SlotPool(sizeof(T));
        return *p;
    }
};

} // namespace tcfmemory

#endif
