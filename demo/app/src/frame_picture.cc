// The picture of a frame, drawn from what the VU programs produced: the lit terrain of the quellmark as the
// ground, its droplets, the skinned poses of the battle's units and the opening's logo as the transform kicked it.
#include "frame_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace verdax::game {

namespace {

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;

    void put(int x, int y, uint32_t color) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        p[0] = static_cast<uint8_t>(color >> 16);
        p[1] = static_cast<uint8_t>(color >> 8);
        p[2] = static_cast<uint8_t>(color);
    }
    void box(int x, int y, int radius, uint32_t color) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) put(x + dx, y + dy, color);
    }
    void line(int x0, int y0, int x1, int y1, uint32_t color) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        for (int steps = 0; steps < 4096; ++steps) {
            put(x0, y0, color);
            if (x0 == x1 && y0 == y1) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
};

int clampToInt(float value) { return static_cast<int>(std::clamp(value, -100000.0f, 100000.0f)); }

uint32_t scaled(uint32_t color, float factor) {
    auto channel = [&](int shift) {
        return static_cast<uint32_t>(std::clamp(static_cast<float>((color >> shift) & 255u) * factor, 0.0f, 255.0f))
            << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

}  // namespace

std::vector<uint8_t> drawFrame(const FrameParts& parts, int width, int height) {
    Canvas c{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0)};
    const int n = FrameParts::kTerrain;
    // The ground: one cell of the lit terrain per block, dimmed so the rest stands out.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int row = y * n / height, column = x * n / width;
            c.put(x, y, parts.terrainRows[row] ? scaled(parts.terrain[row][column], 0.55f) : 0x101828u);
        }
    // Droplets over their cells, with a stroke as long as they stand above the ground.
    for (const auto& drop : parts.drops) {
        const int x = clampToInt((drop[0] + 0.5f) * width / n), y = clampToInt((drop[2] + 0.5f) * height / n);
        c.line(x, y, x, y - std::clamp(clampToInt(drop[1] * 0.5f), 0, 24), 0x80E0FFu);
        c.box(x, y, 2, 0xC0F8FFu);
    }
    // The battle's units: three bone ends each, joined.
    for (size_t unit = 0; unit + 2 < parts.bones.size(); unit += 3) {
        int px = 0, py = 0;
        for (size_t j = 0; j < 3; ++j) {
            const auto& bone = parts.bones[unit + j];
            const int x = clampToInt(width / 2.0f + bone[0] * 12.0f), y = clampToInt(height - 60.0f - bone[1] * 12.0f);
            if (j)
                for (int thick = -1; thick <= 1; ++thick) c.line(px + thick, py, x + thick, y, 0xFFA040u);
            c.box(x, y, 3, 0xFFE0A0u);
            px = x;
            py = y;
        }
    }
    // The logo, an outline in 12.4 screen coordinates around (2048, 2048), as bright as the fade made it.
    const uint32_t logo = scaled(0xFFFFFFu, std::clamp(parts.brightness, 0.6f, 1.0f));
    for (size_t i = 0; i + 1 < parts.logo.size(); ++i) {
        const auto& a = parts.logo[i];
        const auto& b = parts.logo[i + 1];
        auto sx = [&](int32_t v) { return v / 16 - 2048 + width / 2; };
        auto sy = [&](int32_t v) { return v / 16 - 2048 + height / 3; };
        for (int thick = -1; thick <= 1; ++thick) {
            c.line(sx(a[0]) + thick, sy(a[1]), sx(b[0]) + thick, sy(b[1]), logo);
            c.line(sx(a[0]), sy(a[1]) + thick, sx(b[0]), sy(b[1]) + thick, logo);
        }
    }
    return c.rgb;
}

bool writeFramePng(const FrameParts& parts, const std::filesystem::path& path, std::string& error) {
    constexpr int kWidth = 640, kHeight = 448;
    const std::vector<uint8_t> rgb = drawFrame(parts, kWidth, kHeight);
    if (!stbi_write_png(path.string().c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3)) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace verdax::game
