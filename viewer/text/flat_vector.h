// A vector of trivially copyable items whose push is a compare and a store
// (std::vector's push_back is not always inlined); it keeps its storage when
// cleared, so that one paragraph's lists serve the next.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace vcfview {

template <typename T>
class FlatVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    FlatVector() = default;
    FlatVector(const FlatVector &) = delete;
    FlatVector &operator=(const FlatVector &) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool hasRoom() const { return size_ != capacity_; }
    T *data() { return data_.get(); }
    const T *data() const { return data_.get(); }
    T *begin() { return data_.get(); }
    T *end() { return data_.get() + size_; }
    const T *begin() const { return data_.get(); }
    const T *end() const { return data_.get() + size_; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }
    operator std::span<const T>() const { return std::span<const T>(data_.get(), size_); }

    void push_back(const T &item) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = item;
    }
    // push_back where there is room; false, changing nothing, where not.
    bool tryPush(const T &item) {
        if (size_ == capacity_) return false;
        data_[size_++] = item;
        return true;
    }
    void append(const T *first, const T *last) {
        const auto n = static_cast<std::size_t>(last - first);
        if (capacity_ - size_ < n) grow(size_ + n);
        if (n != 0) std::memcpy(static_cast<void *>(data_.get() + size_), first, n * sizeof(T));
        size_ += n;
    }
    // Room for `n` items in all, for a writer that stores through data()
    // and then sets the size (no check per item).
    T *reserve(std::size_t n) {
        if (capacity_ < n) grow(n);
        return data_.get();
    }
    void resize(std::size_t n) { size_ = n; }   // n <= the reserved room
    void pop_back() { --size_; }
    void clear() { size_ = 0; }

private:
    // Out of line, so that a push stays a compare and a store.
    [[gnu::noinline]] void grow(std::size_t need) {
        std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
        while (capacity < need) capacity *= 2;
        std::unique_ptr<T[]> bigger(new T[capacity]);
        if (size_ != 0) std::memcpy(static_cast<void *>(bigger.get()), data_.get(), size_ * sizeof(T));
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vcfview
