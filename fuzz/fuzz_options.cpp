// Runtime settings shared by the fuzz targets.
#include <stdlib.h>

extern "C" {

// The effect sizes its rings for the host's rate and recovers when the memory
// cannot be had; a failed allocation must therefore throw std::bad_alloc, as
// it does outside the sanitizer.
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1:detect_leaks=1:detect_stack_use_after_return=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Linked into an executable, the effect would find the executable's folder
// and log there, and every close would wait for the writer's next poll. A
// folder that cannot be written keeps the logging path (the writer starts, the
// ring fills, events count as dropped) and lets each input close at once. A
// folder set by the caller is kept.
int LLVMFuzzerInitialize(int*, char***) {
    setenv("ZRN_PLUGIN_FOLDER", "/proc/morrowvane-fuzz", 0);
    return 0;
}

}  // extern "C"
