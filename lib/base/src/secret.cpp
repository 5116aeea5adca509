#include "orvane/secret.hpp"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace orvane {

void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) std::abort();
        return true;
    }();
    (void)ready;
}

void secure_zero(void* data, std::size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

SecretBuffer SecretBuffer::from(std::string_view text) {
    SecretBuffer buffer(text.size());
    buffer.append(text);
    return buffer;
}

SecretBuffer SecretBuffer::from(std::span<const std::uint8_t> bytes) {
    SecretBuffer buffer(bytes.size());
    buffer.append(bytes.data(), bytes.size());
    return buffer;
}

SecretBuffer::~SecretBuffer() { release(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecretBuffer::release() {
    secure_zero(data_, capacity_);
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void SecretBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto* grown = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ != 0) std::memcpy(grown, data_, size_);
    secure_zero(data_, capacity_);
    std::free(data_);
    data_ = grown;
    capacity_ = capacity;
}

void SecretBuffer::resize(std::size_t size) {
    if (size > capacity_) reserve(size);
    if (size > size_) {
        std::memset(data_ + size_, 0, size - size_);
    } else {
        secure_zero(data_ + size, size_ - size);
    }
    size_ = size;
}

void SecretBuffer::append(const void* data, std::size_t size) {
    if (size == 0) return;
    if (size > capacity_ - size_) {
        if (size > SIZE_MAX - size_) throw std::bad_alloc();
        std::size_t wanted = size_ + size;
        std::size_t doubled = capacity_ < 64 ? 64 : capacity_ * 2;
        reserve(wanted > doubled ? wanted : doubled);
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void SecretBuffer::wipe() {
    secure_zero(data_, capacity_);
    size_ = 0;
}

}  // namespace orvane
