#pragma once

#include <chrono>
#include <optional>

// The pauses between tries while the service cannot be reached: 1, 2, 4 ... up to 30 s each, and no
// more tries once they have waited about five minutes in all (a listener may still ask for one).
class OutageBackoff
{
public:
    static constexpr std::chrono::seconds kLongestPause{30};
    static constexpr std::chrono::seconds kGiveUpAfter{300};

    // The pause before the next try; none once the tries so far have waited kGiveUpAfter.
    std::optional<std::chrono::seconds> next();
    // The service answered: the next outage starts again from the shortest pause.
    void reset();
    bool active() const { return m_iTries > 0; }

private:
    int m_iTries = 0;
    std::chrono::seconds m_waited{0};
};
