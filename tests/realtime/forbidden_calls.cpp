// The RealtimeSanitizer runtime of LLVM 19 watches allocation, locks, sleeps,
// files and sockets, but not the remaining system calls nor text formatting,
// which the audio thread must not do either. These definitions, exported from
// the test executable, stand in for the C library's for every library it
// loads; inside a marked region they end the process with a report, outside
// one they pass the call on. fprintf is left alone: the runtime prints its
// own reports with it.
#include "realtime/forbidden_calls.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace realtime {

namespace {

thread_local int regionDepth = 0;

[[noreturn]] void report(const char* function, const void* caller) {
    // From here on nothing is watched, so the report may use what it reports on.
    __rtsan_off();
    regionDepth = 0;
    Dl_info info{};
    const bool known = dladdr(caller, &info) != 0;
    std::fprintf(stderr, "Real-time violation: forbidden call to `%s` in a real-time region, called from %p in %s (%s)\n",
                 function, caller, known && info.dli_fname != nullptr ? info.dli_fname : "?",
                 known && info.dli_sname != nullptr ? info.dli_sname : "?");
    std::fflush(stderr);
    _exit(1);
}

// The C library's own definition, found past this executable's.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void enterRegion() { ++regionDepth; }
void exitRegion() { --regionDepth; }
bool inRegion() { return regionDepth > 0; }

}  // namespace realtime

// Each stand-in checks the region first, then forwards.
#define MORROWVANE_FORBID(name)                                                  \
    do {                                                                         \
        if (realtime::inRegion()) realtime::report(#name, __builtin_return_address(0)); \
    } while (false)

#define MORROWVANE_NEXT(name) \
    static const auto real = realtime::next<decltype(&::name)>(#name)

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    MORROWVANE_FORBID(write);
    MORROWVANE_NEXT(write);
    return real(fd, data, size);
}

ssize_t read(int fd, void* data, size_t size) {
    MORROWVANE_FORBID(read);
    MORROWVANE_NEXT(read);
    return real(fd, data, size);
}

void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) noexcept {
    MORROWVANE_FORBID(mmap);
    MORROWVANE_NEXT(mmap);
    return real(address, size, protection, flags, fd, offset);
}

int munmap(void* address, size_t size) noexcept {
    MORROWVANE_FORBID(munmap);
    MORROWVANE_NEXT(munmap);
    return real(address, size);
}

int mprotect(void* address, size_t size, int protection) noexcept {
    MORROWVANE_FORBID(mprotect);
    MORROWVANE_NEXT(mprotect);
    return real(address, size, protection);
}

int sched_yield() noexcept {
    MORROWVANE_FORBID(sched_yield);
    MORROWVANE_NEXT(sched_yield);
    return real();
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    MORROWVANE_FORBID(clock_nanosleep);
    MORROWVANE_NEXT(clock_nanosleep);
    return real(clock, flags, request, remaining);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    MORROWVANE_FORBID(pthread_mutex_trylock);
    MORROWVANE_NEXT(pthread_mutex_trylock);
    return real(mutex);
}

int sem_wait(sem_t* semaphore) {
    MORROWVANE_FORBID(sem_wait);
    MORROWVANE_NEXT(sem_wait);
    return real(semaphore);
}

int sem_post(sem_t* semaphore) noexcept {
    MORROWVANE_FORBID(sem_post);
    MORROWVANE_NEXT(sem_post);
    return real(semaphore);
}

// Futex waits and wakes (std::atomic wait and notify among them) come this way.
long syscall(long number, ...) noexcept {
    MORROWVANE_FORBID(syscall);
    MORROWVANE_NEXT(syscall);
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& v : a) v = va_arg(args, long);
    va_end(args);
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int vsnprintf(char* text, size_t size, const char* format, va_list args) noexcept {
    MORROWVANE_FORBID(vsnprintf);
    MORROWVANE_NEXT(vsnprintf);
    return real(text, size, format, args);
}

int snprintf(char* text, size_t size, const char* format, ...) noexcept {
    MORROWVANE_FORBID(snprintf);
    MORROWVANE_NEXT(vsnprintf);
    va_list args;
    va_start(args, format);
    const int n = real(text, size, format, args);
    va_end(args);
    return n;
}

int vsprintf(char* text, const char* format, va_list args) noexcept {
    MORROWVANE_FORBID(vsprintf);
    MORROWVANE_NEXT(vsprintf);
    return real(text, format, args);
}

int sprintf(char* text, const char* format, ...) noexcept {
    MORROWVANE_FORBID(sprintf);
    MORROWVANE_NEXT(vsprintf);
    va_list args;
    va_start(args, format);
    const int n = real(text, format, args);
    va_end(args);
    return n;
}

int fflush(FILE* file) {
    MORROWVANE_FORBID(fflush);
    MORROWVANE_NEXT(fflush);
    return real(file);
}

}  // extern "C"
