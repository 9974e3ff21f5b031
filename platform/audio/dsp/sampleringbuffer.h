#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace audio {

// Lock-free ring of interleaved float samples between exactly one producer thread and one
// consumer thread. Counts are in samples.
class SampleRingBuffer
{
public:
    explicit SampleRingBuffer(std::size_t capacity)
        : m_buffer(capacity)
    {}

    std::size_t capacity() const { return m_buffer.size(); }

    // Consumer: how much write() could take now.
    std::size_t space() const { return capacity() - available(); }

    std::size_t available() const
    {
        return m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }

    // Producer: copies as much as fits and returns that count.
    std::size_t write(const float *data, std::size_t count)
    {
        const std::size_t written = m_written.load(std::memory_order_relaxed);
        const std::size_t free = capacity() - (written - m_read.load(std::memory_order_acquire));
        const std::size_t n = count < free ? count : free;
        const std::size_t start = written % capacity();
        const std::size_t first = std::min(n, capacity() - start);
        std::copy_n(data, first, m_buffer.data() + start);
        std::copy_n(data + first, n - first, m_buffer.data());
        m_written.store(written + n, std::memory_order_release);
        return n;
    }

    // Consumer: copies up to `count` samples out and returns that count.
    std::size_t read(float *data, std::size_t count)
    {
        const std::size_t read = m_read.load(std::memory_order_relaxed);
        const std::size_t filled = m_written.load(std::memory_order_acquire) - read;
        const std::size_t n = count < filled ? count : filled;
        const std::size_t start = read % capacity();
        const std::size_t first = std::min(n, capacity() - start);
        std::copy_n(m_buffer.data() + start, first, data);
        std::copy_n(m_buffer.data(), n - first, data + first);
        m_read.store(read + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> m_buffer;
    // Running totals; their difference is the fill level (wrap-around of size_t is harmless).
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_read{0};
};

} // namespace audio
