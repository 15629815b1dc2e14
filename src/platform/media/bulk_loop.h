// A function whose loops run once per cell or per flux interval and whose branches say
// nothing about the input's structure. Under the fuzz build's coverage instrumentation
// every comparison in such a loop calls into the fuzzer, which made a single track cost
// milliseconds; these functions are left out of that instrumentation (the address and
// undefined-behaviour checks stay) and are kept out of line so that it stays so.
#pragma once

// Inside one, only functions marked the same way are inlined: they touch the data through
// plain pointers, since an instrumented std::vector accessor would be called out of line.
#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
#define BULK_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define NO_COVERAGE
#define BULK_LOOP
#endif
