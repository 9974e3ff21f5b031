/*
 * A fixed-size circular byte queue. m_head marks the oldest byte and m_size the fill, so writing
 * starts at (m_head + m_size) mod capacity. write() stores into free space and peek() copies from
 * the front without consuming. read() is peek() followed by advancing the head past what was
 * copied.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audio {

// A fixed-capacity FIFO of bytes. Not thread-safe: its owner guards it.
class ByteRing
{
public:
    // A zero capacity becomes one byte, so the modulo operations never divide by zero.
    explicit ByteRing(std::size_t capacity)
        : m_data(std::max<std::size_t>(capacity, 1))
    {}

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_data.size(); }
    std::size_t room() const { return m_data.size() - m_size; }
    bool empty() const { return m_size == 0; }

    // Appends up to room() bytes; returns how many were taken.
    std::size_t write(const std::uint8_t *bytes, std::size_t count)
    {
        // Excess input is refused rather than overwriting unread bytes. With capacity 8 and size
        // 6, writing 5 stores only 2.
        count = std::min(count, room());
        std::size_t tail = (m_head + m_size) % m_data.size();
        std::size_t done = 0;
        while (done < count) {
            // At most two passes: one up to the end of the storage, then one from index 0.
            const std::size_t piece = std::min(count - done, m_data.size() - tail);
            std::memcpy(m_data.data() + tail, bytes + done, piece);
            done += piece;
            tail = (tail + piece) % m_data.size();
        }
        m_size += count;
        return count;
    }

    // Copies up to `count` bytes from the front without removing them.
    std::size_t peek(std::uint8_t *bytes, std::size_t count) const
    {
        count = std::min(count, m_size);
        std::size_t head = m_head;
        std::size_t done = 0;
        while (done < count) {
            const std::size_t piece = std::min(count - done, m_data.size() - head);
            std::memcpy(bytes + done, m_data.data() + head, piece);
            done += piece;
            head = (head + piece) % m_data.size();
        }
        return count;
    }

    std::size_t read(std::uint8_t *bytes, std::size_t count)
    {
        count = peek(bytes, count);
        // Advances by exactly what peek() copied, so a short read leaves nothing half-consumed.
        m_head = (m_head + count) % m_data.size();
        m_size -= count;
        return count;
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace audio
