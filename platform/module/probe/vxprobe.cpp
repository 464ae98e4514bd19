// Export looked up by the module-loading tests.
extern "C" int vxProbeAnswer() { return 42; }
