// spu2-render: plays key-on records through the SPU2 model into a WAV file, so a person can listen.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "plx/iop/spu2.h"
#include "tools/tool_command.h"

namespace verdax::tool {

namespace {

// The key-on file is a JSON array of flat objects whose values are numbers, booleans or strings;
// this reader accepts exactly that shape.
class KeyOnReader {
public:
    // Only a reference to text is kept, so the string must outlive the reader. spu2Render passes a
    // local that lives through the whole read call.
    explicit KeyOnReader(const std::string& text) : text_(text) {}

    // Appends each parsed object to out in file order. At the first error it fills error with a
    // message and byte offset and returns false, and records already parsed stay in out. "[]"
    // succeeds at once and appends nothing.
    bool read(std::vector<plx::iop::Spu2KeyOn>& out, std::string& error) {
        skip();
        if (!take('[')) return fail("expected '['", error);
        skip();
        if (take(']')) return true;
        for (;;) {
            plx::iop::Spu2KeyOn record;
            if (!object(record, error)) return false;
            out.push_back(std::move(record));
            skip();
            if (take(']')) break;
            if (!take(',')) return fail("expected ',' or ']'", error);
        }
        skip();
        // After a non-empty array, only whitespace may follow the closing ']'.
        if (at_ != text_.size()) return fail("unexpected text after the array", error);
        return true;
    }

private:
    // One parsed value. isString means the text is in text. isBool means a boolean stored in
    // number as 1 or 0. With neither set, number holds an integer.
    struct Value {
        bool isString = false;
        bool isBool = false;
        long long number = 0;
        std::string text;
    };

    // The cast to unsigned char keeps bytes above 0x7F out of the negative range that isspace does
    // not accept.
    void skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Always returns false, so callers can write return fail(...). The offset is at_ at the moment
    // of failure: a missing ':' found at byte 12 reports "expected ':' at offset 12".
    bool fail(const std::string& what, std::string& error) {
        error = what + " at offset " + std::to_string(at_);
        return false;
    }
    // Appends the raw bytes between the quotes to out. Any backslash is rejected, so a string
    // cannot contain a quote. Reaching the end of the text without a closing quote gives
    // "unterminated string".
    bool string(std::string& out, std::string& error) {
        if (!take('"')) return fail("expected a string", error);
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\') return fail("escapes are not supported", error);
            out.push_back(text_[at_++]);
        }
        if (!take('"')) return fail("unterminated string", error);
        return true;
    }
    // Tries a string, then the literals true and false, then a base-10 integer. There is no null,
    // nested object or array, so any of those fails as "expected an integer".
    bool value(Value& v, std::string& error) {
        skip();
        if (at_ < text_.size() && text_[at_] == '"') {
            v.isString = true;
            return string(v.text, error);
        }
        // The literals match as prefixes, so "trueX" consumes "true" and the X then fails at the
        // following ',' or '}' check.
        if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            v.isBool = true;
            v.number = text_[at_] == 't' ? 1 : 0;
            at_ += v.number != 0 ? 4 : 5;
            return true;
        }
        const char* begin = text_.c_str() + at_;
        char* end = nullptr;
        // strtoll skips leading whitespace and takes a sign. A value beyond long long is clamped
        // to its limit, which the range checks in assign then reject for every numeric field. At
        // the end of the text it sees the terminating '\0', so end equals begin and the value
        // fails.
        v.number = std::strtoll(begin, &end, 10);
        // A following '.' or exponent is rejected, so "1.5" fails instead of being read as 1.
        if (end == begin || *end == '.' || *end == 'e' || *end == 'E') return fail("expected an integer", error);
        at_ += static_cast<std::size_t>(end - begin);
        return true;
    }
    // Assigns each key/value pair into r as soon as it is read. Keys that are absent keep the
    // values r had on construction. A repeated scalar key overwrites the earlier value, while a
    // repeated "data" appends more bytes. A trailing comma fails with "expected a string".
    bool object(plx::iop::Spu2KeyOn& r, std::string& error) {
        skip();
        if (!take('{')) return fail("expected '{'", error);
        skip();
        if (take('}')) return true;
        for (;;) {
            skip();
            std::string key;
            if (!string(key, error)) return false;
            skip();
            if (!take(':')) return fail("expected ':'", error);
            Value v;
            if (!value(v, error)) return false;
            if (!assign(r, key, v, error)) return false;
            skip();
            if (take('}')) return true;
            if (!take(',')) return fail("expected ',' or '}'", error);
        }
    }
    // Booleans are accepted for the numeric fields as 0 or 1, since only strings are refused
    // there; "pitch": true sets pitch to 1. In the other direction, any non-zero number sets
    // dry_left, dry_right or loops to true.
    bool assign(plx::iop::Spu2KeyOn& r, const std::string& key, const Value& v, std::string& error) {
        if (key == "data") {
            // Each two hex digits become one byte, high nibble first: "0a1f" appends 0x0a then
            // 0x1f. Upper-case digits are rejected.
            if (!v.isString || v.text.size() % 2 != 0) return fail("\"data\" must be an even-length hex string", error);
            for (std::size_t i = 0; i < v.text.size(); i += 2) {
                auto digit = [](char c) {
                    return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
                };
                const int hi = digit(v.text[i]), lo = digit(v.text[i + 1]);
                if (hi < 0 || lo < 0) return fail("\"data\" must be lower-case hex", error);
                r.data.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
            }
            return true;
        }
        if (v.isString) return fail("\"" + key + "\" must be a number or boolean", error);
        const long long n = v.number;
        auto in = [&](long long lo, long long hi) { return n >= lo && n <= hi; };
        // The index chooses the slot in the fields array below, so both must list voll, volr,
        // pitch, adsr1, adsr2 in the same order.
        static const std::map<std::string, int> kU16 = {
            {"voll", 0}, {"volr", 1}, {"pitch", 2}, {"adsr1", 3}, {"adsr2", 4}};
        if (auto it = kU16.find(key); it != kU16.end()) {
            // Allows 0 to 65535; -1 and 65536 are both errors.
            if (!in(0, 0xFFFF)) return fail("\"" + key + "\" is out of range", error);
            std::uint16_t* fields[] = {&r.voll, &r.volr, &r.pitch, &r.adsr1, &r.adsr2};
            *fields[it->second] = static_cast<std::uint16_t>(n);
        } else if (key == "core" || key == "voice") {
            // core and voice accept any unsigned 32-bit value; no narrower range is checked here.
            if (!in(0, 0xFFFFFFFF)) return fail("\"" + key + "\" is out of range", error);
            (key == "core" ? r.core : r.voice) = static_cast<std::uint32_t>(n);
        } else if (key == "gain_left" || key == "gain_right") {
            // The gains are signed 32-bit, so negative values are allowed.
            if (!in(INT32_MIN, INT32_MAX)) return fail("\"" + key + "\" is out of range", error);
            (key == "gain_left" ? r.gainLeft : r.gainRight) = static_cast<std::int32_t>(n);
        } else if (key == "dry_left" || key == "dry_right" || key == "loops") {
            (key == "dry_left" ? r.dryLeft : key == "dry_right" ? r.dryRight : r.loops) = n != 0;
        } else {
            // An unknown key is an error, so a misspelt field is reported rather than dropped.
            return fail("unknown key \"" + key + "\"", error);
        }
        return true;
    }

    const std::string& text_;
    // Byte offset of the next unread character; it never goes past text_.size().
    std::size_t at_ = 0;
};

// Writes the low 16 bits of v little-endian, low byte first.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}
// Writes the low half first: 0x00012345 becomes the bytes 45 23 01 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Arguments are KEYONS.json FRAMES OUT.wav; any other count prints the usage line.
int spu2Render(const std::vector<std::string>& args) {
    if (args.size() != 3) return usageError("spu2-render");
    std::string text;
    if (!readFileArgument(args[0], text)) {
        std::fprintf(stderr, "spu2-render: cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::vector<plx::iop::Spu2KeyOn> keyOns;
    std::string error;
    if (!KeyOnReader(text).read(keyOns, error)) {
        std::fprintf(stderr, "spu2-render: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    char* end = nullptr;
    // strtoull accepts leading whitespace and a minus sign. "-1" wraps to a huge value that the
    // cap below rejects.
    const unsigned long long frames = std::strtoull(args[1].c_str(), &end, 10);
    // The empty check is needed because on "" end stays on the terminating '\0' and would pass the
    // *end test. The cap 48000 * 600 = 28,800,000 frames is ten minutes at 48 kHz.
    if (args[1].empty() || *end != '\0' || frames > 48000ull * 600) {
        std::fprintf(stderr, "spu2-render: FRAMES must be a number of frames up to ten minutes (28800000)\n");
        return 1;
    }
    // The cast cannot truncate, because frames is capped well below 2^32. pcm holds interleaved
    // 16-bit stereo, two samples per frame, as the frame count printed at the end assumes.
    const std::vector<std::int16_t> pcm = plx::iop::renderSpu2KeyOns(keyOns, static_cast<std::uint32_t>(frames));

    std::string wav = "RIFF";
    // Two bytes per sample: 48000 frames give 96000 samples and 192000 bytes. The largest allowed
    // render, 28.8 million frames, is 115,200,000 bytes and still fits in 32 bits.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    // The RIFF size covers everything after its own 8-byte "RIFF" and size field: the 36 header
    // bytes that follow plus the samples, for a 44-byte header in all.
    put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 2);  // stereo
    put32(wav, 48000);
    // 48000 frames per second times 4 bytes per stereo frame gives 192000.
    put32(wav, 48000 * 4);  // bytes per second
    put16(wav, 4);          // bytes per frame
    put16(wav, 16);
    wav += "data";
    put32(wav, dataBytes);
    // The cast keeps the two's-complement bit pattern, so -1 is written as ff ff.
    for (std::int16_t s : pcm) put16(wav, static_cast<std::uint16_t>(s));
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    out.close();
    // Checked after close, so a failure to open, write or flush all end up in the stream state and
    // give the same error.
    if (!out) {
        std::fprintf(stderr, "spu2-render: cannot write %s\n", args[2].c_str());
        return 1;
    }
    // pcm.size() / 2 converts interleaved samples back to frames.
    std::printf("%zu frames written to %s\n", pcm.size() / 2, args[2].c_str());
    return 0;
}

// Registered by a namespace-scope object during static initialisation, like every subcommand.
const ToolRegistration kSpu2Render({"spu2-render",
                                    "KEYONS.json FRAMES OUT.wav  render SPU2 key-on records to a WAV file",
                                    spu2Render});

}  // namespace

}  // namespace verdax::tool
