#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// Overwrites memory with zeros in a way the compiler may not optimise away,
// then clears the processor's vector registers, through which copies of the
// memory may have passed (see secret.cpp).
void secure_zero(void* data, std::size_t size);

// Overwrites with zeros the stack just below the caller's frame (16 KiB),
// where the functions it has called kept their locals. The crypto libraries
// leave copies of the keys they are given in their dead frames (a curve
// scalar, a hash's last block); whoever hands them a secret calls this
// before returning, so that no copy outlives the call. Clears the vector
// registers as secure_zero does.
void wipe_stack();

// Calls wipe_stack() when the scope it is declared in ends, whichever way.
class StackWipe {
public:
    StackWipe() = default;
    ~StackWipe() { wipe_stack(); }
    StackWipe(const StackWipe&) = delete;
    StackWipe& operator=(const StackWipe&) = delete;
};

// A growable byte buffer for secrets (passwords, seed words, seeds, keys,
// decrypted plaintext). Whenever memory is given back — on wipe(), on growth
// and on destruction — the whole reserved capacity is overwritten first, so
// no copy of the secret is left behind in freed memory. Copies are explicit
// (clone()); moving hands the allocation over.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::size_t capacity) { reserve(capacity); }
    static SecretBuffer from(std::string_view text);
    static SecretBuffer from(std::span<const std::uint8_t> bytes);
    ~SecretBuffer();

    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;

    SecretBuffer clone() const { return from(bytes()); }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::span<std::uint8_t> mutable_bytes() { return {data_, size_}; }

    // Grows the allocation to at least `capacity` bytes; throws
    // std::bad_alloc when the memory cannot be had.
    void reserve(std::size_t capacity);
    // The same without throwing: false when the memory cannot be had, the
    // buffer then left as it was. For callers that report running out of
    // memory as an error of their own (a save of the wallet).
    [[nodiscard]] bool try_reserve(std::size_t capacity) noexcept;
    // Grows or shrinks the used length; new bytes are zero.
    void resize(std::size_t size);
    // The same, without zeroing the new bytes, for a caller that is about to
    // overwrite them all (with a file's contents, a decryption's output).
    void resize_for_overwrite(std::size_t size);
    // Shortens the used length without overwriting what is cut off, keeping
    // the allocation: only for bytes that hold no secret (ciphertext, or
    // bytes already wiped), which are then written over again.
    void truncate_unwiped(std::size_t size);
    void append(const void* data, std::size_t size);
    // append() without throwing: false, and nothing appended, when the
    // buffer cannot grow.
    [[nodiscard]] bool try_append(const void* data, std::size_t size) noexcept;
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(std::uint8_t byte) { append(&byte, 1); }

    // Zeros the whole capacity and empties the buffer; the allocation is kept.
    void wipe();

    friend bool operator==(const SecretBuffer& a, const SecretBuffer& b) { return a.view() == b.view(); }

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A fixed-size secret (a file key, an entropy block, a private key) that is
// zeroed when it goes out of scope. Not copyable by accident.
template <std::size_t N>
class SecretArray {
public:
    SecretArray() { bytes_.fill(0); }
    ~SecretArray() { wipe(); }
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;
    SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
    SecretArray& operator=(SecretArray&& other) noexcept {
        if (this != &other) {
            bytes_ = other.bytes_;
            other.wipe();
        }
        return *this;
    }

    SecretArray clone() const {
        SecretArray copy;
        copy.bytes_ = bytes_;
        return copy;
    }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<const std::uint8_t, N> bytes() const { return std::span<const std::uint8_t, N>(bytes_); }
    std::span<std::uint8_t, N> mutable_bytes() { return std::span<std::uint8_t, N>(bytes_); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

    void wipe() { secure_zero(bytes_.data(), N); }

    friend bool operator==(const SecretArray& a, const SecretArray& b) { return a.bytes_ == b.bytes_; }

private:
    std::array<std::uint8_t, N> bytes_;
};

}  // namespace orvane

namespace orvane {
// Initialises libsodium once per process; every user of its random source or
// primitives calls this first. Aborts when the library cannot start, since no
// secret can then be handled safely.
void ensure_sodium();
}  // namespace orvane
