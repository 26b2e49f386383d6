#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <vector>

namespace service {

// Weighted sampling without replacement. It picks as giving every item the key log(u) / weight and
// keeping the largest keys would, which is as drawing one item after another by weight would; but it
// draws random numbers only where an item enters the kept set and jumps over the others by their
// summed weight (exponential jumps), so a long list costs one addition an item.
class WeightedDraw
{
public:
    // Up to count positions of the items whose weight is above 0, the largest key first; all of them
    // when there are no more.
    static std::vector<std::size_t> draw(std::span<const double> weights, std::size_t count,
                                         std::mt19937& random);
};

} // namespace service
