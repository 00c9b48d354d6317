#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep: when it does not, the target says which and stops, so the
// fuzzer keeps the input that broke it.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}
