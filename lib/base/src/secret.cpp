#include "orvane/secret.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace orvane {
namespace {

// Twice the deepest the crypto libraries we hand secrets to were measured to
// reach below their caller (Argon2id, 7 KiB; the others about 4 KiB).
constexpr std::size_t STACK_WIPE_BYTES = 16 * 1024;

// Copies of a secret pass through the vector registers (memcpy, a moved
// key), and the registers keep them after the copy is wiped from memory.
// They reach memory again whenever the registers are saved: the dynamic
// linker saves all of them on the stack when it binds a symbol at its first
// call, the kernel in a signal frame. So every wipe clears them too. All of
// them are free for a called function to change (none is callee-saved on
// x86-64), which is what lets a plain function do this.
void clear_vector_registers() {
#if defined(__x86_64__)
    // memcpy's AVX-512 forms use the registers above 15, which only those
    // processors have; without AVX-512 the compiler never uses them itself.
    if (__builtin_cpu_supports("avx512f")) {
        asm volatile(
            "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                : "memory");
    }
    if (__builtin_cpu_supports("avx")) {
        // Clears all of registers 0 to 15, including the halves above 128 bits
        // that the SSE forms below leave untouched.
        asm volatile("vzeroall" ::
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                           "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    } else {
        asm volatile(
            "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
            "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
            "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
            "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
                : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                  "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    }
#endif
}

}  // namespace

void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) std::abort();
        return true;
    }();
    (void)ready;
}

void secure_zero(void* data, std::size_t size) {
    if (data == nullptr || size == 0) return;
    // Cleared before the call as well: should this be the first call of
    // sodium_memzero, the dynamic linker saves the registers on the stack as
    // it binds it.
    clear_vector_registers();
    sodium_memzero(data, size);
    clear_vector_registers();
}

// Not inlined, so that its frame is a new one laid over the dead frames of
// the calls its caller made.
[[gnu::noinline]] void wipe_stack() {
    unsigned char area[STACK_WIPE_BYTES];
    // First, as in secure_zero: a first call would save them below the area.
    clear_vector_registers();
    sodium_memzero(area, sizeof area);
    clear_vector_registers();
    // Keeps the area in this frame rather than letting it be optimised out.
    asm volatile("" : : "r"(area) : "memory");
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
    if (!try_reserve(capacity)) throw std::bad_alloc();
}

bool SecretBuffer::try_reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) return true;
    auto* grown = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (grown == nullptr) return false;
    if (size_ != 0) std::memcpy(grown, data_, size_);
    secure_zero(data_, capacity_);
    std::free(data_);
    data_ = grown;
    capacity_ = capacity;
    return true;
}

void SecretBuffer::resize(std::size_t size) {
    const std::size_t old_size = size_;
    resize_for_overwrite(size);
    if (size > old_size) std::memset(data_ + old_size, 0, size - old_size);
}

void SecretBuffer::resize_for_overwrite(std::size_t size) {
    if (size > capacity_) reserve(size);
    if (size < size_) secure_zero(data_ + size, size_ - size);
    size_ = size;
}

void SecretBuffer::truncate_unwiped(std::size_t size) {
    if (size < size_) size_ = size;
}

void SecretBuffer::append(const void* data, std::size_t size) {
    if (!try_append(data, size)) throw std::bad_alloc();
}

bool SecretBuffer::try_append(const void* data, std::size_t size) noexcept {
    if (size == 0) return true;
    if (size > capacity_ - size_) {
        if (size > SIZE_MAX - size_) return false;
        std::size_t wanted = size_ + size;
        std::size_t doubled =
            capacity_ < 64 || capacity_ > SIZE_MAX / 2 ? std::max<std::size_t>(64, capacity_) : capacity_ * 2;
        // Doubling asks for the most; when that cannot be had, exactly what
        // is needed may still be.
        if (!try_reserve(wanted > doubled ? wanted : doubled) && !try_reserve(wanted)) return false;
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
    return true;
}

void SecretBuffer::wipe() {
    secure_zero(data_, capacity_);
    size_ = 0;
}

}  // namespace orvane
