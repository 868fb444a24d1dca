#include "plx/state_archive.h"

namespace plx {

namespace {

// A container may claim more elements than the bytes behind it only by this much: enough for any
// element type the models store, small enough that a corrupt count cannot demand gigabytes.
constexpr std::uint64_t kCountSlack = 0x100000;

}  // namespace

void StateArchive::needs(std::uint64_t bytes) const {
    if (bytes > remaining()) throw StateError("state file ends early");
}

void StateArchive::checkCount(std::uint64_t count) const {
    if (count > remaining() + kCountSlack) throw StateError("state file has an impossible element count");
}

void StateArchive::raw(void* p, std::size_t len) {
    if (reading_) {
        needs(len);
        if (len != 0) std::memcpy(p, input_.data() + position_, len);
        position_ += len;
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    buffer_.insert(buffer_.end(), bytes, bytes + len);
}

void StateArchive::tag(const char (&name)[5]) {
    if (!reading_) {
        buffer_.insert(buffer_.end(), name, name + 4);
        return;
    }
    needs(4);
    const char* found = reinterpret_cast<const char*>(input_.data() + position_);
    position_ += 4;
    if (std::memcmp(found, name, 4) != 0)
        throw StateError("state section '" + std::string(name, 4) + "' expected, found '" + std::string(found, 4) +
                         "'");
}

bool StateArchive::optionalTag(const char (&name)[5]) {
    if (!reading_) {
        buffer_.insert(buffer_.end(), name, name + 4);
        return true;
    }
    // Whatever follows a section starts with a tag of its own, so one to three bytes can only be a cut-off state.
    if (remaining() == 0) return false;
    needs(4);
    if (std::memcmp(input_.data() + position_, name, 4) != 0) return false;
    position_ += 4;
    return true;
}

void StateArchive::size(std::uint64_t n) {
    std::uint32_t stored = static_cast<std::uint32_t>(n);
    raw(&stored, sizeof stored);
    if (reading_ && static_cast<std::uint64_t>(stored) != n)
        throw StateError("a saved structure has " + std::to_string(stored) + " bytes in the state and " +
                         std::to_string(n) + " in this build (the state format changed)");
}

}  // namespace plx
