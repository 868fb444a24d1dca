/*
 * Serializes interleaved 16-bit stereo samples at 48 kHz as a WAV file. It builds the 44-byte RIFF
 * header and the sample bytes, all little-endian, in one string. It then writes that string to the
 * file in a single call, and any stream failure is reported through `error`.
 */
#include "wav_file.h"

#include <fstream>

namespace verdax::game {

namespace {

void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Little-endian: the low 16-bit half goes first, and each half is itself low byte first.
void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

bool writeWav(const std::vector<int16_t>& interleaved, const std::filesystem::path& path, std::string& error) {
    constexpr uint32_t kRate = 48000, kChannels = 2, kBytesPerSample = 2;
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * kBytesPerSample);
    std::string out = "RIFF";
    // The RIFF size counts every byte after this field: the 36 remaining header bytes plus the
    // data. One second of stereo (96000 samples, 192000 bytes) gives 192036.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, kChannels);
    put32(out, kRate);
    // The byte rate is 48000 * 2 * 2 = 192000; the block align on the next line is 4 bytes per
    // stereo frame.
    put32(out, kRate * kChannels * kBytesPerSample);
    put16(out, kChannels * kBytesPerSample);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (int16_t sample : interleaved) put16(out, static_cast<uint16_t>(sample));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    // Checking after close() also catches write errors that only surface when the buffer is
    // flushed.
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace verdax::game
