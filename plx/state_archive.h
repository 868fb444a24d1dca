#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
#define PLX_HAVE_CLEAR_PADDING 1
#endif
#endif

namespace plx {

// Thrown for every state that cannot be restored: short, truncated or from a build whose structures
// differ. A state is refused, never misread.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// Records with padding name their padding through an ADL hook `clearStatePadding(T&)`, so saved
// bytes never depend on what the padding held. Without a hook, GCC's builtin does the same job.
template <class T>
concept HasStatePaddingHook = requires(T& value) {
    clearStatePadding(value);
};

template <class T>
void clearPadding(T& value) {
    if constexpr (HasStatePaddingHook<T>) {
        clearStatePadding(value);
    } else if constexpr (std::has_unique_object_representations_v<T> || std::is_same_v<T, bool>) {
        (void)value;
    } else {
#ifdef PLX_HAVE_CLEAR_PADDING
        __builtin_clear_padding(&value);
#else
        static_assert(HasStatePaddingHook<T>, "a record with padding needs clearStatePadding(T&)");
#endif
    }
}

}  // namespace detail

// The binary serializer of the runtime models. One archive serves one direction for its whole life:
// every operation appends when writing and consumes when reading, so a model names its fields once,
// in one serializeState routine, for both saving and restoring.
class StateArchive {
public:
    // A writing archive with an empty buffer.
    StateArchive() = default;
    // A reading archive that owns the complete saved state ...
    explicit StateArchive(std::vector<std::uint8_t>&& state)
        : reading_(true), buffer_(std::move(state)), input_(buffer_) {}
    // ... or reads bytes that the caller keeps alive for the archive's life.
    explicit StateArchive(std::span<const std::uint8_t> state) : reading_(true), input_(state) {}
    StateArchive(const StateArchive&) = delete;
    StateArchive& operator=(const StateArchive&) = delete;

    bool reading() const { return reading_; }
    bool writing() const { return !reading_; }
    const std::vector<std::uint8_t>& buffer() const { return buffer_; }
    std::vector<std::uint8_t> takeBuffer() { return std::move(buffer_); }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return input_.size() - position_; }

    void tag(const char (&name)[5]);
    // For fields added to a section after states were already saved without them: writing, the tag is
    // appended and the answer is true; reading, the tag is consumed and the answer is true only when the
    // next four bytes are that tag, so an older state reads on as it did (at its end, or before the next
    // section's tag; one to three bytes left fail as "state file ends early").
    bool optionalTag(const char (&name)[5]);
    void size(std::uint64_t n);

    template <class T>
    void value(T& v) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are stored");
        size(sizeof(T));
        raw(&v, sizeof(T));
    }

    template <class T>
    void vector(std::vector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are stored");
        std::uint64_t count = v.size();
        value(count);
        if (reading_) checkCount(count);
        size(sizeof(T));
        if (reading_) {
            needs(count * sizeof(T));
            v.assign(static_cast<std::size_t>(count), T{});
        }
        raw(v.data(), v.size() * sizeof(T));
    }

    template <class T>
    void deque(std::deque<T>& d) {
        std::vector<T> elements(d.begin(), d.end());
        vector(elements);
        if (reading_) d.assign(elements.begin(), elements.end());
    }

    template <class K, class V, class H, class E, class A, class Fn>
    void map(std::unordered_map<K, V, H, E, A>& m, Fn fn) {
        static_assert(std::is_unsigned_v<K>, "map keys are unsigned numbers");
        std::uint64_t count = m.size();
        value(count);
        if (reading_) {
            checkCount(count);
            m.clear();
            for (std::uint64_t i = 0; i < count; ++i) {
                K key{};
                value(key);
                V mapped{};
                fn(*this, mapped);
                m.emplace(key, std::move(mapped));  // a repeated key keeps the first pair read
            }
            return;
        }
        std::vector<K> keys;
        keys.reserve(m.size());
        for (const auto& entry : m) keys.push_back(entry.first);
        std::sort(keys.begin(), keys.end());
        for (K key : keys) {
            value(key);
            fn(*this, m.find(key)->second);
        }
    }

    template <class K, class V, class H, class E, class A>
    void podMap(std::unordered_map<K, V, H, E, A>& m) {
        map(m, [](StateArchive& archive, V& mapped) { archive.value(mapped); });
    }

    template <class T>
    void items(T* p, std::size_t n) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain records are stored");
        if (reading_) {
            needs(static_cast<std::uint64_t>(n) * sizeof(T));
            raw(p, n * sizeof(T));
            return;
        }
        std::vector<std::uint8_t> scratch(n * sizeof(T));
        for (std::size_t i = 0; i < n; ++i) {
            T copy;
            std::memcpy(&copy, p + i, sizeof(T));
            detail::clearPadding(copy);
            std::memcpy(scratch.data() + i * sizeof(T), &copy, sizeof(T));
        }
        raw(scratch.data(), scratch.size());
    }

private:
    void needs(std::uint64_t bytes) const;
    void checkCount(std::uint64_t count) const;
    // Appends (writing) or fills (reading) len bytes at p.
    void raw(void* p, std::size_t len);

    bool reading_ = false;
    std::vector<std::uint8_t> buffer_;     // the state being written, or an owned state being read
    std::span<const std::uint8_t> input_;  // the state being read
    std::size_t position_ = 0;
};

}  // namespace plx
