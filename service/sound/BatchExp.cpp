/*
 * Applies exp in place to a span. The widest vector routine the processor supports handles whole
 * groups, and std::exp handles whatever is left over.
 */
#include "service/sound/BatchExp.h"

#include <cmath>
#include <cstddef>
#include <immintrin.h>

// glibc's vector exp in its two x86-64 widths (the names follow the vector function ABI).
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);

namespace service {

namespace {

// Returns how many values it handled, always a multiple of four. Unaligned loads and stores let
// the span start at any address.
__attribute__((target("avx2"))) std::size_t expFoursAvx2(double* values, std::size_t count)
{
    std::size_t at = 0;
    for (; at + 4 <= count; at += 4)
        _mm256_storeu_pd(values + at, _ZGVdN4v_exp(_mm256_loadu_pd(values + at)));
    return at;
}

std::size_t expPairs(double* values, std::size_t count)
{
    std::size_t at = 0;
    for (; at + 2 <= count; at += 2)
        _mm_storeu_pd(values + at, _ZGVbN2v_exp(_mm_loadu_pd(values + at)));
    return at;
}

} // namespace

void BatchExp::inPlace(std::span<double> values)
{
    // The processor is checked once, on the first call.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    std::size_t done =
        hasAvx2 ? expFoursAvx2(values.data(), values.size()) : expPairs(values.data(), values.size());
    // Example: with 11 values, AVX2 handles 8 and pairs handle 10, leaving 3 or 1 for std::exp.
    for (; done < values.size(); ++done)
        values[done] = std::exp(values[done]);
}

} // namespace service
