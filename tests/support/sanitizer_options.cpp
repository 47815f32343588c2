// Default options of the sanitizer runtimes, built into every instrumented
// test executable so that a test run by hand checks as strictly as under ctest.
// A variable such as ASAN_OPTIONS set by the caller still overrides them.
extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:"
           "strict_init_order=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}

}  // extern "C"
