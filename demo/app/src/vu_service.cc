// The "run a VU1 microprogram" service: the game's buffer goes into VU data memory in the layout of the
// program, the program runs, and its results come back into the buffer. The opening's transform gets its
// matrix from VU0 (a matrix product) and its extent from VU0 (the bounds of what it drew).
#include <algorithm>
#include <cstring>

#include "game_services.h"

namespace verdax::game {

namespace {

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Buffer qword n is the 16 bytes at 16 * n; qword 0 is the header, so records start at qword 1.
void bufferVector(const uint8_t* buffer, uint32_t qword, float v[4]) {
    uint32_t w[4];
    std::memcpy(w, buffer + 16 * qword, 16);
    for (int i = 0; i < 4; ++i) v[i] = floatOf(w[i]);
}

void setBufferVector(uint8_t* buffer, uint32_t qword, const float v[4]) {
    const uint32_t w[4] = {bitsOf(v[0]), bitsOf(v[1]), bitsOf(v[2]), bitsOf(v[3])};
    std::memcpy(buffer + 16 * qword, w, 16);
}

// A matrix occupies four consecutive qwords, one column each, starting at qword.
void putMatrix(uint8_t* data, uint32_t qword, const float columns[4][4]) {
    for (uint32_t c = 0; c < 4; ++c) putVector(data, qword + c, columns[c]);
}

// The count goes in the first word of the window's header qword, and the other three words are
// zeroed.
void putCount(uint8_t* data, const DataWindow& d, uint32_t count) {
    const uint32_t header[4] = {count, 0, 0, 0};
    putWords(data, d.header, header);
}

}  // namespace

// Only the first failure's message is kept. A successful run bumps the task's run count and feeds
// the task id and its result bytes into digest, so the digest follows which tasks ran, in order,
// and what they left.
bool VuService::runTask(int task, uint8_t* data, uint32_t resultQword, uint32_t resultQwords) {
    std::string failure;
    if (!executor.run(task, data, failure)) {
        if (error.empty()) error = std::string(vuTask(task).vu0 ? "VU0 " : "VU1 ") + vuTask(task).name + ": " + failure;
        return false;
    }
    ++runs[task];
    digest.add32(static_cast<uint32_t>(task));
    digest.add(data + 16 * resultQword, 16 * resultQwords);
    return true;
}

uint32_t VuService::run(uint32_t program, uint8_t* buffer, uint32_t qwords) {
    // Return codes are 1 for an unknown program, 2 for a bad header or too few records, 3 when a
    // task fails, and 0 on success.
    if (program > 3) return 1;
    uint32_t header[4];
    std::memcpy(header, buffer, 16);
    const uint32_t count = header[0];
    // count is the number of record qwords after the header, at most 64 and at most qwords - 1.
    // qwords == 0 is tested first so that subtraction cannot wrap.
    if (qwords == 0 || count == 0 || count > qwords - 1 || count > 64) return 2;

    // Both data memories start zeroed on every call, so nothing carries over from an earlier
    // program.
    std::vector<uint8_t> data(kVu1DataSize, 0);
    std::vector<uint8_t> data0(kVu0DataSize, 0);
    bool ok = true;
    switch (program) {
    case 0: {  // the logo: q1 = eye and brightness, then the points turned by the camera
        // The logo needs the eye qword plus at least one point: count 5 gives 4 points in qwords 2
        // to 5.
        if (count < 2) return 2;
        const uint32_t points = count - 1;
        float eye[4];
        bufferVector(buffer, 1, eye);
        // VU0 makes the transform: a perspective with the y axis turned to the screen's, times a translation
        // that puts the logo in front of the camera, drifting with it.
        const DataWindow w0 = vu0Window(0);
        const float perspective[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0.0625f}, {0, 0, 0, 1}};
        // The fourth column is the translation: x = eye x / 64, y = eye y / 64 - 0.5, z = 24. For
        // example, eye (128, 32) gives (2, 0, 24).
        const float placement[4][4] = {
            {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {eye[0] / 64.0f, eye[1] / 64.0f - 0.5f, 24.0f, 1}};
        putMatrix(data0.data(), w0.constants + kMatrixA, perspective);
        putMatrix(data0.data(), w0.constants + kMatrixB, placement);
        ok = runTask(kVu0Product, data0.data(), w0.output, 4);
        if (!ok) break;

        const DataWindow d = vu1Window(vuTask(kOpeningTransform).window);
        putCount(data.data(), d, points);
        for (uint32_t i = 0; i < points; ++i) {
            float v[4];
            bufferVector(buffer, 2 + i, v);
            putVector(data.data(), d.input + i, v);
        }
        // The product's 64 output bytes (four column qwords) become the VU1 transform's matrix A.
        std::memcpy(data.data() + 16 * (d.constants + kMatrixA), data0.data() + 16 * w0.output, 64);
        const float scale[4] = {40, 40, 256, 0}, offset[4] = {2048, 2048, 0, 0};
        putVector(data.data(), d.constants + kScreenScale, scale);
        putVector(data.data(), d.constants + kScreenOffset, offset);
        ok = runTask(kOpeningTransform, data.data(), d.output, points);
        if (!ok) break;

        // Back to the buffer in screen units around the centre; VU0 finds their extent.
        std::fill(data0.begin(), data0.end(), 0);
        putCount(data0.data(), w0, points);
        frame.logo.clear();
        for (uint32_t i = 0; i < points; ++i) {
            uint32_t fixed[4];
            getWords(data.data(), d.output + i, fixed);
            // The raw output words are kept as signed integers in frame.logo. The buffer gets them
            // as floats in 1/16 units with x and y recentred on 2048: x word 32896 gives 32896 /
            // 16 - 2048 = 8.
            frame.logo.push_back({static_cast<int32_t>(fixed[0]), static_cast<int32_t>(fixed[1]),
                                  static_cast<int32_t>(fixed[2]), static_cast<int32_t>(fixed[3])});
            const float screen[4] = {static_cast<float>(static_cast<int32_t>(fixed[0])) / 16.0f - 2048.0f,
                                     static_cast<float>(static_cast<int32_t>(fixed[1])) / 16.0f - 2048.0f,
                                     static_cast<float>(static_cast<int32_t>(fixed[2])) / 16.0f,
                                     static_cast<float>(static_cast<int32_t>(fixed[3])) / 16.0f};
            setBufferVector(buffer, 2 + i, screen);
            putVector(data0.data(), w0.input + i, screen);
        }
        ok = runTask(kVu0Bounds, data0.data(), w0.output, 2);
        if (!ok) break;
        getVector(data0.data(), w0.output, frame.bounds);
        getVector(data0.data(), w0.output + 1, frame.bounds + 4);
        // Lanes x and y of each of the two bounds qwords go back to buffer qword 1.
        const float extent[4] = {frame.bounds[0], frame.bounds[1], frame.bounds[4], frame.bounds[5]};
        setBufferVector(buffer, 1, extent);
        frame.brightness = eye[3];
        break;
    }
    case 1: {  // poses: each vertex a bone end, w the unit's health, which weights the upright pose
        const DataWindow d = vu1Window(vuTask(kBattleSkinning).window);
        putCount(data.data(), d, count);
        for (uint32_t i = 0; i < count; ++i) {
            float v[4];
            bufferVector(buffer, 1 + i, v);
            // Each vertex takes two input qwords: its position with w forced to 1, then a qword
            // whose x is the record's w. Vertex i therefore starts at input + 2i.
            const float position[4] = {v[0], v[1], v[2], 1.0f}, weight[4] = {v[3], 0, 0, 0};
            putVector(data.data(), d.input + 2 * i, position);
            putVector(data.data(), d.input + 2 * i + 1, weight);
        }
        const float slumped[4][4] = {{1, -0.25f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, -1.5f, 0, 1}};
        const float upright[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        putMatrix(data.data(), d.constants + kMatrixA, slumped);
        putMatrix(data.data(), d.constants + kMatrixB, upright);
        ok = runTask(kBattleSkinning, data.data(), d.output, count);
        if (!ok) break;
        frame.bones.clear();
        for (uint32_t i = 0; i < count; ++i) {
            float v[4];
            getVector(data.data(), d.output + i, v);
            setBufferVector(buffer, 1 + i, v);
            frame.bones.push_back({v[0], v[1], v[2], v[3]});
        }
        break;
    }
    case 2: {  // droplets: position and state; they leave the spring upwards and fall for one step
        const DataWindow d = vu1Window(vuTask(kQuellmarkParticles).window);
        putCount(data.data(), d, count);
        for (uint32_t i = 0; i < count; ++i) {
            float v[4];
            bufferVector(buffer, 1 + i, v);
            // The starting upward speed is 2 plus the record's w, so state 0.5 gives 2.5. The
            // program updates positions and velocities in place, so results are read back from the
            // input area.
            const float velocity[4] = {0.0f, 2.0f + v[3], 0.0f, 0.0f};
            putVector(data.data(), d.input + 2 * i, v);
            putVector(data.data(), d.input + 2 * i + 1, velocity);
        }
        const float gravity[4] = {0, -9.75f, 0, 0};
        putVector(data.data(), d.constants + kGravity, gravity);
        ok = runTask(kQuellmarkParticles, data.data(), d.input, 2 * count);
        if (!ok) break;
        frame.drops.clear();
        for (uint32_t i = 0; i < count; ++i) {
            float position[4], velocity[4];
            getVector(data.data(), d.input + 2 * i, position);
            getVector(data.data(), d.input + 2 * i + 1, velocity);
            // Each record returns as the new position with the new vertical velocity in w.
            const float back[4] = {position[0], position[1], position[2], velocity[1]};
            setBufferVector(buffer, 1 + i, back);
            frame.drops.push_back({position[0], position[1], position[2], velocity[1]});
        }
        break;
    }
    case 3: {  // one row of the terrain: q1 = the light, then the normals
        if (count < 2) return 2;
        const uint32_t normals = count - 1;
        const DataWindow d = vu1Window(vuTask(kQuellmarkLighting).window);
        putCount(data.data(), d, normals);
        float light[4];
        bufferVector(buffer, 1, light);
        // The w lanes of the light and of every normal are set to 0, whatever the buffer held.
        light[3] = 0.0f;
        for (uint32_t i = 0; i < normals; ++i) {
            float v[4];
            bufferVector(buffer, 2 + i, v);
            v[3] = 0.0f;
            putVector(data.data(), d.input + i, v);
        }
        const float color[4] = {220, 190, 140, 0}, ambient[4] = {25, 35, 55, 255};
        putVector(data.data(), d.constants + kLightDirection, light);
        putVector(data.data(), d.constants + kLightColor, color);
        putVector(data.data(), d.constants + kAmbient, ambient);
        ok = runTask(kQuellmarkLighting, data.data(), d.output, normals);
        if (!ok) break;
        // Header word 2 selects the terrain row. Rows at or beyond FrameParts::kTerrain still get
        // their colours in the buffer but leave frame untouched.
        const uint32_t row = header[2];
        for (uint32_t i = 0; i < normals; ++i) {
            uint32_t rgba[4];
            getWords(data.data(), d.output + i, rgba);
            std::memcpy(buffer + 16 * (2 + i), rgba, 16);
            if (row < FrameParts::kTerrain && i < FrameParts::kTerrain) {
                // Treats the word as signed and clamps it to 0..255: 0xFFFFFFF6 (-10) becomes 0
                // and 300 becomes 255.
                auto channel = [](uint32_t v) { return std::min<uint32_t>(static_cast<int32_t>(v) < 0 ? 0 : v, 255); };
                // Packed as 0xRRGGBB: channels (220, 190, 140) give 0xDCBE8C.
                frame.terrain[row][i] = channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
            }
        }
        if (row < FrameParts::kTerrain) frame.terrainRows[row] = true;
        break;
    }
    }
    // frameDone runs after any accepted program, even when a task failed; the early returns with
    // codes 1 and 2 skip it.
    if (frameDone) frameDone();
    return ok ? 0 : 3;
}

}  // namespace verdax::game
