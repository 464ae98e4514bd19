// A library that carries libgsf's soname and none of its functions: a
// program started with this library's folder first on its library path
// runs as on a machine whose libgsf is missing or broken.
extern "C" int gsfStubPresent() { return 1; }
