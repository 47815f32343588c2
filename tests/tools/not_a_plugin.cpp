// A shared library without a VST entry point.
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 42; }
