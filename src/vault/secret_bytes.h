#pragma once
// A password's bytes in memory of the program's own, wiped when they go: a revealed stored
// value is held here only as long as its digest and estimate take. Plain C++, so that the
// Windows layer fills it without Qt.
#include <cstddef>
#include <memory>

namespace ndf {

// Overwrites `size` bytes in a way the compiler may not leave out (sodium_memzero,
// SecureZeroMemory).
void wipe_bytes(void* data, std::size_t size);

class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // Moved, the bytes change owner without a copy.
    SecretBytes(SecretBytes&& other) noexcept
        : data_(std::move(other.data_)), capacity_(other.capacity_), size_(other.size_) {
        other.capacity_ = other.size_ = 0;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            clear();
            data_ = std::move(other.data_);
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.capacity_ = other.size_ = 0;
        }
        return *this;
    }

    // Room for `size` bytes and a NUL after them, zeroed; what was held is wiped first.
    // Never grown in place, so that no copy is left behind by a reallocation.
    unsigned char* reset(std::size_t size) {
        clear();
        data_ = std::make_unique<unsigned char[]>(size + 1);
        capacity_ = size + 1;
        size_ = size;
        return data_.get();
    }
    // Shortens the content (what follows is wiped); never lengthens it.
    void shrink(std::size_t size) {
        if (size >= size_) return;
        wipe_bytes(data_.get() + size, size_ - size);
        size_ = size;
    }
    void clear() {
        if (data_) wipe_bytes(data_.get(), capacity_);
        data_.reset();
        capacity_ = size_ = 0;
    }

    const unsigned char* data() const { return data_.get(); }
    // NUL-terminated: the content ends at the first NUL for a C string reader.
    const char* c_str() const { return data_ ? reinterpret_cast<const char*>(data_.get()) : ""; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

} // namespace ndf
