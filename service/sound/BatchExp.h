#pragma once

#include <span>

namespace service {

// exp() of many numbers at once, through the C library's vector functions (libmvec), four at a time
// where the processor has AVX2 and two at a time where it has only SSE2. Within 4 units in the last
// place of std::exp, as libmvec promises.
class BatchExp
{
public:
    static void inPlace(std::span<double> values);
};

} // namespace service
