/*
 * Rebuilds each VU task's micro memory from the microcode directory in its disc file and pairs it
 * with a registered lifted function, which run then calls. readVuTail scans the file in 16-byte
 * steps and takes the first offset where directoryAt parses a consistent directory. resolve reads
 * each disc file only once for all of its tasks. For each task it keeps the one image whose unit,
 * hash prefix and entry pc all match, and it must succeed before run can find any function.
 */
#include "vu_lifted.h"

#include <cstdio>
#include <cstring>

#include "game_files.h"

namespace verdax::game {

namespace {

uint32_t word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::string hex16(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The images of the directory at `at`, or false when there is no consistent directory there.
bool directoryAt(const std::vector<uint8_t>& file, size_t at, std::vector<VuImage>& images) {
    // A directory is the bytes VUMC, a version word of 1, and then the image and upload counts.
    // Its 32-byte image records follow the 16-byte header, and its 16-byte upload records follow
    // those.
    if (at + 16 > file.size() || std::memcmp(file.data() + at, "VUMC", 4) != 0 || word(file, at + 4) != 1) return false;
    const uint32_t imageCount = word(file, at + 8), uploadCount = word(file, at + 12);
    const size_t uploadsAt = at + 16 + size_t{32} * imageCount;
    // The caps keep the sizes computed from the counts small, and a directory with no images is
    // rejected.
    if (imageCount == 0 || imageCount > 256 || uploadCount > 4096 || uploadsAt + size_t{16} * uploadCount > file.size())
        return false;
    std::vector<VuImage> found;
    for (uint32_t i = 0; i < imageCount; ++i) {
        const size_t record = at + 16 + size_t{32} * i;
        const uint32_t unit = word(file, record), first = word(file, record + 4), count = word(file, record + 8);
        // An image's uploads are entries first to first+count of the upload table; comparing count
        // with uploadCount - first keeps the sum from wrapping.
        if (unit > 1 || first > uploadCount || count > uploadCount - first) return false;
        VuImage image;
        image.vu0 = unit == 0;
        image.bytes.assign(image.vu0 ? kVu0DataSize : kVu1DataSize, 0);
        for (uint32_t u = first; u < first + count; ++u) {
            const size_t upload = uploadsAt + size_t{16} * u;
            const uint32_t address = word(file, upload), length = word(file, upload + 4),
                           offset = word(file, upload + 8);
            // Offsets are relative to the directory's start, and every bound subtracts instead of
            // adding so a huge address, length or offset cannot wrap past it.
            if (address > image.bytes.size() || length > image.bytes.size() - address || at + offset > file.size() ||
                length > file.size() - at - offset)
                return false;
            std::memcpy(image.bytes.data() + address, file.data() + at + offset, length);
        }
        // Eight bytes of the record at +16 overwrite the last eight bytes of memory after the
        // uploads, so they are part of what gets hashed.
        std::memcpy(image.bytes.data() + image.bytes.size() - 8, file.data() + record + 16, 8);  // the tag
        image.hash = vl::imageHash(image.bytes.data(), image.bytes.size());
        found.push_back(std::move(image));
    }
    // images is replaced only after every record parsed, so a rejected candidate offset leaves it
    // untouched.
    images = std::move(found);
    return true;
}

}  // namespace

bool readVuTail(const std::vector<uint8_t>& file, std::vector<VuImage>& images, std::string& error) {
    for (size_t at = 0; at + 16 <= file.size(); at += 16)
        if (directoryAt(file, at, images)) return true;
    error = "no VU microcode directory";
    return false;
}

bool LiftedVu::resolve(std::string& error) {
    std::map<std::string, std::vector<VuImage>> tails;
    for (int id = 0; id < kVuTaskCount; ++id) {
        const VuTask& task = vuTask(id);
        // fresh is true only for a file not seen before, so each file is read and parsed once.
        auto [entry, fresh] = tails.try_emplace(task.file);
        if (fresh) {
            std::vector<uint8_t> bytes;
            std::string failure;
            if (!readFile(discFolder / task.file, bytes, error)) return false;
            if (!readVuTail(bytes, entry->second, failure)) {
                error = std::string(task.file) + ": " + failure;
                return false;
            }
        }
        LiftedTask& lifted = tasks[id];
        lifted = LiftedTask{};
        for (const VuImage& image : entry->second) {
            // The prefix is compared with the zero-padded 16-digit lowercase hex of the hash: hash
            // 0x3fa prints as 00000000000003fa, so its prefix must start with zeros.
            if (image.vu0 != task.vu0 || hex16(image.hash).compare(0, std::strlen(task.keyPrefix), task.keyPrefix) != 0)
                continue;
            const vl::Registration* found =
                vl::findRegistration(image.bytes.data(), image.bytes.size(), task.pc, task.vu0);
            if (!found) continue;
            // A second match is an error rather than a choice, so the chosen function never
            // depends on directory order.
            if (lifted.registration) {
                error = std::string(task.name) + ": more than one image " + task.keyPrefix + "... of " + task.file +
                    " has a function at its pc";
                return false;
            }
            lifted.registration = found;
            lifted.imageHash = image.hash;
            lifted.footprint = found->length != 0 || found->runs != nullptr;
        }
        if (!lifted.registration) {
            char pc[8];
            std::snprintf(pc, sizeof pc, "%04x", task.pc);
            error = std::string(task.name) + ": no lifted function is registered for pc 0x" + pc + " of image " +
                task.keyPrefix + "... in " + task.file;
            return false;
        }
    }
    return true;
}

bool LiftedVu::run(int task, uint8_t* data, std::string& error) {
    LiftedTask& lifted = tasks[task];
    if (!lifted.registration) {
        error = "no lifted function";
        return false;
    }
    vl::Run run;
    run.mem = data;
    run.st.vf[0][3] = 1.0f;  // vf0 reads as (0, 0, 0, 1)
    // A ResetCanceled thrown by the lifted function fails the run, and kicks are added only after
    // a run that neither threw nor declined.
    try {
        lifted.registration->fn(run);
    } catch (const vl::ResetCanceled&) {
        error = "reset while running";
        return false;
    }
    if (run.declined) {
        error = "the lifted function declined to run";
        return false;
    }
    lifted.kicks += run.kicks;
    return true;
}

}  // namespace verdax::game
