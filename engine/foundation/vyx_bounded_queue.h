#pragma once

// A bounded queue of fixed-size records on atomics, without a lock on either side:
// any number of threads may push and pop. Every slot is allocated at construction;
// push() fails when the queue is full and pop() when it is empty, neither waits.
// (The sequence-numbered cells of Dmitry Vyukov's bounded queue.)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Vyx::Cre {

template <typename T>
class VyxBoundedQueue {
public:
    // The capacity is rounded up to a power of two, at least 2.
    explicit VyxBoundedQueue(size_t capacity) {
        size_t size = 2;
        while (size < capacity) size <<= 1;
        m_mask = size - 1;
        m_cells = std::make_unique<Cell[]>(size);
        for (size_t i = 0; i < size; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    VyxBoundedQueue(const VyxBoundedQueue&) = delete;
    VyxBoundedQueue& operator=(const VyxBoundedQueue&) = delete;

    size_t capacity() const { return m_mask + 1; }

    bool push(const T& value) noexcept {
        size_t position = m_enqueue.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & m_mask];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const intptr_t difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
            if (difference == 0) {
                if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = m_enqueue.load(std::memory_order_relaxed);
            }
        }
    }

    bool pop(T& value) noexcept {
        size_t position = m_dequeue.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & m_mask];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const intptr_t difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position + 1);
            if (difference == 0) {
                if (m_dequeue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    value = cell.value;
                    cell.sequence.store(position + m_mask + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = m_dequeue.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        T value{};
    };

    std::unique_ptr<Cell[]> m_cells;
    size_t m_mask = 0;
    alignas(64) std::atomic<size_t> m_enqueue{0};
    alignas(64) std::atomic<size_t> m_dequeue{0};
};

}  // namespace Vyx::Cre
