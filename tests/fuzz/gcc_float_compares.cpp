// GCC also reports floating-point comparisons to the coverage hooks; libFuzzer has no use for
// them and defines no such hooks, so they are empty here.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
