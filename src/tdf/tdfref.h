#ifndef KELSPLIT_TDF_TDFREF_H
#define KELSPLIT_TDF_TDFREF_H

// Intrusive reference counting for trace objects and thread records.
//
// An object is freed when its last reference goes. `TDFRef<T>` is the one
// way to hold a reference; it reads like a raw pointer (`m->sender = inst;
// if (m->sender) m->sender->instanceId`). The counted classes have protected
// destructors, so they cannot be deleted, or live on the stack, by mistake.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

template <class Derived> class TDFRefCounted {
public:
    void ref() noexcept {
        assert(mRefs >= 0 && "reference to a freed object");
        ++mRefs;
    }
    void unref() noexcept {
        assert(mRefs > 0 && "object released more often than referenced");
        if (--mRefs == 0)
            delete static_cast<Derived *>(this);
    }
    int32_t referenceCount() const noexcept { return mRefs; }

protected:
    TDFRefCounted() = default;
    ~TDFRefCounted() {
        assert(mRefs == 0 && "object freed while still referenced");
        mRefs = -1; // a stale use trips the asserts above in debug builds
    }
    TDFRefCounted(const TDFRefCounted &) = delete;
    TDFRefCounted &operator=(const TDFRefCounted &) = delete;

private:
    int32_t mRefs = 0;
};

template <class T> class TDFRef {
public:
    TDFRef() noexcept = default;
    TDFRef(std::nullptr_t) noexcept {}
    TDFRef(T *p) noexcept : mPtr(p) {
        if (mPtr)
            mPtr->ref();
    }
    TDFRef(const TDFRef &o) noexcept : TDFRef(o.mPtr) {}
    TDFRef(TDFRef &&o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    TDFRef(const TDFRef<U> &o) noexcept : TDFRef(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    TDFRef(TDFRef<U> &&o) noexcept : mPtr(o.mPtr) {
        o.mPtr = nullptr;
    }
    ~TDFRef() {
        if (mPtr)
            mPtr->unref();
    }

    TDFRef &operator=(T *p) noexcept {
        if (p)
            p->ref();
        T *old = mPtr;
        mPtr = p;
        if (old)
            old->unref();
        return *this;
    }
    TDFRef &operator=(std::nullptr_t) noexcept { return *this = static_cast<T *>(nullptr); }
    TDFRef &operator=(const TDFRef &o) noexcept { return *this = o.mPtr; }
    TDFRef &operator=(TDFRef &&o) noexcept {
        if (this != &o) {
            T *old = mPtr;
            mPtr = o.mPtr;
            o.mPtr = nullptr;
            if (old)
                old->unref();
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    TDFRef &operator=(const TDFRef<U> &o) noexcept {
        return *this = static_cast<T *>(o.get());
    }

    void reset() noexcept { *this = nullptr; }

    T *get() const noexcept { return mPtr; }
    T *operator->() const noexcept {
        assert(mPtr);
        return mPtr;
    }
    T &operator*() const noexcept { return *mPtr; }

    // Reads as a raw pointer. Not from a temporary: `TDFNote *n =
    // factory->createNote();` would keep a pointer to a note freed at once.
    operator T *() const &noexcept { return mPtr; }
    operator T *() const && = delete;

private:
    template <class U> friend class TDFRef;
    T *mPtr = nullptr;
};

#endif
