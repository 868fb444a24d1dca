#include "vu_work.h"

#include <cstring>

namespace verdax::game {

DataWindow vu1Window(int window) {
    const uint32_t base = static_cast<uint32_t>(window) * 0x100;
    return {base, base + 1, base + 0x80, base + 0xF0};
}

DataWindow vu0Window(int window) {
    const uint32_t base = static_cast<uint32_t>(window) * 0x80;
    return {base, base + 1, base + 0x40, base + 0x70};
}

const VuTask& vuTask(int id) {
    // The programs the scenes use, among the demo disc's images: the opening's logo transform (ZID_00.IRU),
    // the battle's skinning, the quellmark's particles and lighting (SLES_000.01), and the two VU0 helpers of
    // the opening's camera image (ZID_00.IRU).
    static const VuTask tasks[kVuTaskCount] = {
        {"opening transform", VuWork::Transform, false, "ZID_00.IRU", "4a6d", 0x0310, 2, 0.0f},
        {"battle skinning", VuWork::Skinning, false, "SLES_000.01", "1b91", 0x0800, 2, 0.0f},
        {"quellmark particles", VuWork::Particles, false, "SLES_000.01", "563f", 0x05F0, 2, 1.0f / 20.0f},
        {"quellmark lighting", VuWork::Lighting, false, "SLES_000.01", "3366", 0x0800, 3, 0.0f},
        {"matrix product", VuWork::MatrixProduct, true, "ZID_00.IRU", "76d2", 0x0000, 0, 0.0f},
        {"bounds", VuWork::Bounds, true, "ZID_00.IRU", "76d2", 0x0378, 0, 0.0f},
    };
    return tasks[id];
}

void putVector(uint8_t* data, uint32_t qword, const float v[4]) { std::memcpy(data + 16 * qword, v, 16); }
void putWords(uint8_t* data, uint32_t qword, const uint32_t w[4]) { std::memcpy(data + 16 * qword, w, 16); }
void getVector(const uint8_t* data, uint32_t qword, float v[4]) { std::memcpy(v, data + 16 * qword, 16); }
void getWords(const uint8_t* data, uint32_t qword, uint32_t w[4]) { std::memcpy(w, data + 16 * qword, 16); }

}  // namespace verdax::game
