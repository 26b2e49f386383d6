#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// A reply body as it arrives. It starts at 10240 bytes and grows in steps of 10240 (the new space
// zeroed), so typical replies need one or two allocations; finish() adds the one NUL byte after the
// body, growing by exactly one byte when the body filled the buffer.
class ReceiveBuffer
{
public:
    static constexpr std::size_t kStep = 10240;

    // The first 10240 bytes; false when the memory is not there.
    bool allocate();

    // Starts writing at the beginning again, keeping the allocation.
    void rewind() { m_nSize = 0; }

    // Appends bytes, growing as often as needed; false when growing failed.
    bool append(const char* bytes, std::size_t count);

    // Grows at once to the size that appending a body of this many bytes would reach step by step,
    // so that a body of known length costs one allocation; false when that failed.
    bool reserveFor(std::size_t bodySize);

    // Writes the NUL after the body; false when the one extra byte could not be had.
    bool finish();

    const char* data() const { return m_pData.get(); }
    std::size_t size() const { return m_nSize; }
    std::size_t capacity() const { return m_nCapacity; }

private:
    struct FreeDeleter
    {
        void operator()(char* bytes) const { std::free(bytes); }
    };

    bool grow(std::size_t extra);

    std::unique_ptr<char, FreeDeleter> m_pData;
    std::size_t m_nCapacity = 0;
    std::size_t m_nSize = 0;
};
