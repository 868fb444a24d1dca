/*
 * Reads a function map (a header line, then comma-separated rows naming a function with its
 * address, size and FNV-1a digest) and checks it against a loaded image. readFunctionMap turns
 * each row into a MapFunction, refuses unreadable, misaligned or overlapping rows, and returns
 * them sorted by address. checkFunctions then takes those records and confirms each lies inside
 * the image and that its bytes hash with fnv1a64 to the recorded digest.
 */
#include "demo/kel_vane/function_map.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace verdax::demo::kelvane {

namespace {

// Splits at every comma with no quoting, so "a,,b" gives three fields with an empty middle one, an
// empty line gives one empty field, and a name holding a comma gives more than four fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Accepts decimal, or hexadecimal after "0x"/"0X", with at most 16 digits and no sign or spaces;
// "0x" alone is read as decimal and fails on the 'x'. Example: "0x1F" gives 31.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (text.size() == start || text.size() - start > 16) return false;
    value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        const uint64_t base = hex ? 16 : 10;
        // Refuses a digit that would take value past limit without computing the overflowing
        // product. Example with limit 255: value 25 and digit 6 give (255 - 6) / 10 = 24, and 25 >
        // 24, so "256" fails.
        if (value > (limit - digit) / base) return false;
        value = value * base + digit;
    }
    return true;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// FNV-1a 64: XOR in each byte, then multiply by the prime modulo 2^64; an empty range gives the
// offset basis unchanged.
uint64_t fnv1a64(const uint8_t* bytes, size_t size) {
    uint64_t digest = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
    return digest;
}

bool readFunctionMap(const std::string& path, std::vector<MapFunction>& functions, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the function map " + path;
        return false;
    }
    functions.clear();
    std::string line;
    size_t number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        // Drops a trailing '\r' so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The line number counts blank lines too, so it matches the file as an editor shows it.
        const std::string where = "function map " + path + " line " + std::to_string(number) + ": ";
        if (!header) {
            if (line != kFunctionMapHeader) {
                error = where + "expected the header \"" + kFunctionMapHeader + "\"";
                return false;
            }
            header = true;
            continue;
        }
        const std::vector<std::string> row = fields(line);
        uint64_t address = 0, size = 0, digest = 0;
        if (row.size() != 4 || row[0].empty()) {
            error = where + "expected name,address,size,fnv1a64";
            return false;
        }
        // The digest must be exactly 16 hexadecimal digits with no prefix; adding "0x" makes
        // parseNumber read it as hexadecimal.
        if (!parseNumber(row[1], UINT32_MAX, address) || !parseNumber(row[2], UINT32_MAX, size) ||
            row[3].size() != 16 || !parseNumber("0x" + row[3], UINT64_MAX, digest)) {
            error = where + "unreadable address, size or digest";
            return false;
        }
        // The end is summed in 64 bits: address 0xFFFFFFFC with size 4 ends exactly at 2^32 and
        // passes, while size 8 is refused.
        if (address % 4 != 0 || size % 4 != 0 || size == 0 || address + size > 0x100000000ull) {
            error = where + "function " + row[0] + " is not a whole number of aligned instructions";
            return false;
        }
        functions.push_back({row[0], static_cast<uint32_t>(address), static_cast<uint32_t>(size), digest});
    }
    // bad() tells a failed read apart from the normal end of file that stops getline.
    if (in.bad()) {
        error = "reading the function map " + path + " failed";
        return false;
    }
    // No header means the file held only blank lines.
    if (!header) {
        error = "function map " + path + " is empty";
        return false;
    }
    // Once sorted, an overlap can only occur between neighbours. Functions that touch are allowed:
    // 0x100 with size 0x10 followed by 0x110 passes.
    std::sort(functions.begin(), functions.end(),
              [](const MapFunction& a, const MapFunction& b) { return a.address < b.address; });
    for (size_t i = 1; i < functions.size(); ++i)
        if (functions[i - 1].address + functions[i - 1].size > functions[i].address) {
            error = "function map " + path + ": " + functions[i - 1].name + " and " + functions[i].name + " overlap";
            return false;
        }
    return true;
}

bool checkFunctions(const std::vector<MapFunction>& functions, const std::vector<uint8_t>& image, uint32_t address,
                    const std::string& input, std::string& error) {
    for (const MapFunction& function : functions) {
        // If function.address is below the image, this subtraction wraps, but the first test below
        // rejects that case before offset is used.
        const uint64_t offset = uint64_t{function.address} - address;
        if (function.address < address || offset + function.size > image.size()) {
            error = "input " + input + " does not hold function " + function.name + " at " + hex(function.address) +
                ": it lies outside the image";
            return false;
        }
        // The digest covers exactly size bytes from the function's start, so any changed byte
        // inside the function is reported.
        if (fnv1a64(image.data() + offset, function.size) != function.digest) {
            error = "input " + input + " does not match its function map: function " + function.name + " at " +
                hex(function.address) + " has other bytes";
            return false;
        }
    }
    return true;
}

}  // namespace verdax::demo::kelvane
