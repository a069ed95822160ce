// Preloaded into kelsplit by faults.sh: makes the opening of one file fail
// after it has been opened a given number of times, so that a file can
// become unopenable in the middle of a run; or refuses every new thread, as
// a system at its limit of processes does.
//   KELSPLIT_FAIL_OPEN=<path as the program names it>
//   KELSPLIT_FAIL_OPEN_AFTER=<opens that still succeed>
//   KELSPLIT_FAIL_THREADS=1
#include <cerrno>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {
int opens = 0;

bool refuse(const char *path) {
    const char *target = std::getenv("KELSPLIT_FAIL_OPEN");
    if (target == nullptr || path == nullptr || std::strcmp(path, target) != 0)
        return false;
    const char *after = std::getenv("KELSPLIT_FAIL_OPEN_AFTER");
    return ++opens > (after != nullptr ? std::atoi(after) : 0);
}

using FopenFn = FILE *(*)(const char *, const char *);
FILE *forward(const char *name, const char *path, const char *mode) {
    static FopenFn real = nullptr;
    static FopenFn real64 = nullptr;
    FopenFn &slot = std::strcmp(name, "fopen") == 0 ? real : real64;
    if (slot == nullptr)
        slot = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, name));
    return slot(path, mode);
}
} // namespace

extern "C" FILE *fopen(const char *path, const char *mode) {
    if (refuse(path)) {
        errno = EACCES;
        return nullptr;
    }
    return forward("fopen", path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
    if (refuse(path)) {
        errno = EACCES;
        return nullptr;
    }
    return forward("fopen64", path, mode);
}

using CreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*start)(void *), void *arg) {
    if (std::getenv("KELSPLIT_FAIL_THREADS") != nullptr)
        return EAGAIN;
    static CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, start, arg);
}
