#include "support/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_allocator {

namespace {
std::atomic<long> countdown{-1};
std::atomic<bool> hasFired{false};
std::atomic<long> live{0};

void* allocate(std::size_t size) {
    const long left = countdown.load();
    if (left >= 0) {
        countdown.store(left - 1);
        if (left == 0) {
            hasFired.store(true);
            throw std::bad_alloc();
        }
    }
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
