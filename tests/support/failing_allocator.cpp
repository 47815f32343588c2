#include "support/failing_allocator.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace failing_allocator {

namespace {
std::atomic<long> countdown{-1};
std::atomic<bool> hasFired{false};
std::atomic<long> live{0};

// Counts one allocation; true when it is the one chosen to fail.
bool failsNow() {
    const long left = countdown.load();
    if (left < 0) return false;
    countdown.store(left - 1);
    if (left != 0) return false;
    hasFired.store(true);
    return true;
}

void* allocate(std::size_t size) {
    if (failsNow()) throw std::bad_alloc();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    live.fetch_add(1);
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    live.fetch_sub(1);
    std::free(p);
}
}  // namespace

void failAt(long index) {
    hasFired.store(false);
    countdown.store(index);
}
void disarm() { countdown.store(-1); }
bool fired() { return hasFired.load(); }
long liveAllocations() { return live.load(); }

}  // namespace failing_allocator

void* operator new(std::size_t size) { return failing_allocator::allocate(size); }
void* operator new[](std::size_t size) { return failing_allocator::allocate(size); }
void operator delete(void* p) noexcept { failing_allocator::release(p); }
void operator delete[](void* p) noexcept { failing_allocator::release(p); }
void operator delete(void* p, std::size_t) noexcept { failing_allocator::release(p); }
void operator delete[](void* p, std::size_t) noexcept { failing_allocator::release(p); }

// Memory mapped by the program itself counts as an allocation too; the C
// library's own mappings (its heap, thread stacks) do not come through here.
extern "C" void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) noexcept {
    if (failing_allocator::failsNow()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static const auto real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    return real(address, size, protection, flags, fd, offset);
}
