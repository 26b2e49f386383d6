#include "service/catalogue/WeightedDraw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace service {

std::vector<std::size_t> WeightedDraw::draw(std::span<const double> weights, std::size_t count,
                                            std::mt19937& random)
{
    // Keys are kept as logarithms, log(u) / weight, so that small weights do not underflow.
    std::uniform_real_distribution<double> uniform(std::numeric_limits<double>::min(), 1.0);
    using Keyed = std::pair<double, std::size_t>;
    const auto largerKey = [](const Keyed& a, const Keyed& b) { return a.first > b.first; };
    std::vector<Keyed> kept; // a heap whose front holds the smallest key kept
    kept.reserve(count);
    std::size_t at = 0;
    for (; at < weights.size() && kept.size() < count; ++at)
        if (weights[at] > 0) {
            kept.emplace_back(std::log(uniform(random)) / weights[at], at);
            std::push_heap(kept.begin(), kept.end(), largerKey);
        }
    if (count > 0 && kept.size() == count) {
        double threshold = kept.front().first;
        // The weight to pass over before the next item whose key beats the threshold.
        double jump = std::log(uniform(random)) / threshold;
        for (; at < weights.size(); ++at) {
            const double weight = weights[at];
            if (weight <= 0)
                continue;
            jump -= weight;
            if (jump > 0)
                continue;
            // The item's key, drawn given that it beats the threshold.
            const double beaten = std::max(std::exp(threshold * weight), std::numeric_limits<double>::min());
            const double key = std::log(std::uniform_real_distribution<double>(beaten, 1.0)(random)) / weight;
            std::pop_heap(kept.begin(), kept.end(), largerKey);
            kept.back() = {key, at};
            std::push_heap(kept.begin(), kept.end(), largerKey);
            threshold = kept.front().first;
            jump = std::log(uniform(random)) / threshold;
        }
    }
    std::sort(kept.begin(), kept.end(), largerKey);
    std::vector<std::size_t> chosen;
    chosen.reserve(kept.size());
    for (const Keyed& item : kept)
        chosen.push_back(item.second);
    return chosen;
}

} // namespace service
