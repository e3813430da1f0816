// fake_dep.cc - a library that a fake core library depends on.
extern "C" int fake_dep_value(void);
extern "C" __attribute__((visibility("default"))) int fake_dep_value(void) { return 1; }
