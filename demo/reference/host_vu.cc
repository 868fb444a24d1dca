// The demo disc's VU programs (demo/vu/programs.cc) computed on the host, operation by operation in the order
// of their pairs, with the VU's arithmetic: operands and results of every FMAC operation brought into the VU's
// number range (no infinities, NaNs or denormals), products rounded before they are added, the minimum and the
// maximum ordered by bit pattern, conversions to integers truncated and saturated.
#include "host_vu.h"

#include <cstring>
#include <limits>

namespace verdax::game::reference {

namespace {

using Vec = std::array<float, 4>;

// Reads the float's four bytes as an integer through memcpy, which keeps the reinterpretation
// defined, so sign and exponent can be masked.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Brings a value into the VU range: exponent 0 (zero or denormal) becomes zero of the same sign,
// and exponent 0xFF (infinity or NaN) becomes the largest finite magnitude of the same sign, so
// -infinity, 0xFF800000, becomes 0xFF7FFFFF.
float normf(float value) {
    const uint32_t bits = bitsOf(value);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0) return floatOf(bits & 0x80000000u);
    if (exponent == 0xFF) return floatOf((bits & 0x80000000u) | 0x7F7FFFFFu);
    return value;
}

Vec norm(const Vec& v) { return {normf(v[0]), normf(v[1]), normf(v[2]), normf(v[3])}; }

// Destination masks put X in the highest of four bits; has() tests bit 8 >> lane, so with XYZ (14)
// lane 0 tests 8 and is written, while lane 3 tests 1 and is kept.
constexpr unsigned X = 8, Y = 4, Z = 2, W = 1, XYZ = 14, XYZW = 15;

bool has(unsigned dest, int lane) { return (dest & (8u >> lane)) != 0; }

// dest lanes of out = op(a, b, acc), the rest kept.
template <class Op>
void fmac(Vec& out, unsigned dest, const Vec& a, const Vec& b, const Vec& acc, Op op) {
    // Both sources are normalized into copies before any lane is written, so out may be the same
    // vector as a or b; acc is read in each lane before that lane is stored, and only the result
    // is normalized, not acc.
    const Vec na = norm(a), nb = norm(b);
    for (int i = 0; i < 4; ++i)
        if (has(dest, i)) out[i] = normf(op(na[i], nb[i], acc[i]));
}

Vec splat(float value) { return {value, value, value, value}; }
Vec lane(const Vec& v, int i) { return splat(normf(v[i])); }

float mul(float a, float b, float) { return a * b; }
float add(float a, float b, float) { return a + b; }
float sub(float a, float b, float) { return a - b; }
float madd(float a, float b, float acc) { return acc + a * b; }

float minMax(float left, float right, bool maximum) {
    // Negative patterns are complemented and positive ones get the sign bit set, so every negative
    // sorts below every positive: -1.0 keys to 0x407FFFFF and 1.0 to 0xBF800000, and -0.0
    // (0x7FFFFFFF) sorts below +0.0 (0x80000000). On equal keys the maximum answers left and the
    // minimum right.
    const auto key = [](uint32_t bits) { return (bits & 0x80000000u) ? ~bits : (bits ^ 0x80000000u); };
    const bool leftFirst = key(bitsOf(left)) < key(bitsOf(right));
    return maximum ? (leftFirst ? right : left) : (leftFirst ? left : right);
}

// Unlike fmac, this compares the operands as given, without normalizing them.
void minMaxInto(Vec& out, unsigned dest, const Vec& a, const Vec& b, bool maximum) {
    for (int i = 0; i < 4; ++i)
        if (has(dest, i)) out[i] = minMax(a[i], b[i], maximum);
}

// Scales in double, saturates at the int32 limits and otherwise truncates toward zero: 2.9 with
// scale 16 is 46.4 and is stored as 46, and -2.9 gives -46.
int32_t toInt(float value, float scale) {
    const double scaled = static_cast<double>(value) * static_cast<double>(scale);
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

float quotient(float a, float b) {
    // A zero divisor of either sign answers the largest finite magnitude, negative when the
    // operands' sign bits differ, so 1.0 / -0.0 gives -FLT_MAX.
    if (b == 0.0f)
        return ((bitsOf(a) ^ bitsOf(b)) & 0x80000000u) ? -std::numeric_limits<float>::max()
                                                       : std::numeric_limits<float>::max();
    return normf(a / b);
}

// A view of VU data memory in 16-byte quadwords. Every address is masked first, so an address past
// the end wraps: quadword 0x401 on VU1 reads quadword 1.
struct Memory {
    uint8_t* data;
    uint32_t mask;  // quadword address mask: VU1 0x3FF, VU0 0xFF
    Vec load(uint32_t qword) const {
        Vec v;
        std::memcpy(v.data(), data + 16 * (qword & mask), 16);
        return v;
    }
    void store(uint32_t qword, const Vec& v) const { std::memcpy(data + 16 * (qword & mask), v.data(), 16); }
    void storeInts(uint32_t qword, const int32_t v[4]) const { std::memcpy(data + 16 * (qword & mask), v, 16); }
    // The element count is the low 16 bits of the header's first word, sign-extended, so 0xFFFF
    // reads as -1.
    int32_t count(uint32_t header) const {
        uint32_t word;
        std::memcpy(&word, data + 16 * (header & mask), 4);
        return static_cast<int16_t>(word & 0xFFFF);  // ILW: a 16-bit integer
    }
};

const Vec kVf0 = {0, 0, 0, 1};

// acc = m0 * v.x + m1 * v.y + m2 * v.z, out = acc + m3 * v.w, through the accumulator.
Vec multiply(const Vec m[4], const Vec& v) {
    Vec acc{}, out{};
    // The first step multiplies without adding, so the accumulator's zero start never enters the
    // sum; the last step writes out, which leaves acc holding the sum of the first three.
    fmac(acc, XYZW, m[0], lane(v, 0), acc, mul);
    fmac(acc, XYZW, m[1], lane(v, 1), acc, madd);
    fmac(acc, XYZW, m[2], lane(v, 2), acc, madd);
    fmac(out, XYZW, m[3], lane(v, 3), acc, madd);
    return out;
}

void loadMatrix(const Memory& m, Vec out[4], uint32_t at) {
    for (uint32_t c = 0; c < 4; ++c) out[c] = m.load(at + c);
}

void transform(const Memory& m, const DataWindow& d) {
    // Every loop here is a do-while on the count, so a count of 0 or less still processes one
    // element.
    int32_t count = m.count(d.header);
    Vec a[4];
    loadMatrix(m, a, d.constants + kMatrixA);
    Vec scale{}, offset{};
    const Vec s = m.load(d.constants + kScreenScale), o = m.load(d.constants + kScreenOffset);
    for (int i = 0; i < 3; ++i) scale[i] = s[i], offset[i] = o[i];
    uint32_t in = d.input, out = d.output;
    do {
        Vec v = multiply(a, m.load(in++));
        // q = 1 / w, and a w of zero gives the signed largest value rather than an infinity.
        const float q = quotient(kVf0[3], normf(v[3]));
        fmac(v, XYZ, v, splat(q), Vec{}, mul);
        fmac(v, XYZ, v, scale, Vec{}, mul);
        fmac(v, XYZ, v, offset, Vec{}, add);
        const Vec n = norm(v);
        // Every lane, w included, is stored as an integer with four fraction bits, so x = 100.5
        // becomes 1608.
        const int32_t fixed[4] = {toInt(n[0], 16), toInt(n[1], 16), toInt(n[2], 16), toInt(n[3], 16)};
        m.storeInts(out++, fixed);
    } while (--count > 0);
}

void skinning(const Memory& m, const DataWindow& d) {
    int32_t count = m.count(d.header);
    Vec a[4], b[4];
    loadMatrix(m, a, d.constants + kMatrixA);
    loadMatrix(m, b, d.constants + kMatrixB);
    uint32_t in = d.input, out = d.output;
    do {
        const Vec position = m.load(in++);
        const Vec weight = m.load(in++);
        // Blends the two transforms by weight.x as first + (second - first) * weight.x, each step
        // rounded; with weight.x 0.25 the result is 0.75 A·p + 0.25 B·p up to rounding.
        Vec first = multiply(a, position), second = multiply(b, position);
        fmac(second, XYZW, second, first, Vec{}, sub);
        fmac(second, XYZW, second, lane(weight, 0), Vec{}, mul);
        fmac(first, XYZW, first, second, Vec{}, add);
        m.store(out++, first);
    } while (--count > 0);
}

void particles(const Memory& m, const DataWindow& d, float dt) {
    int32_t count = m.count(d.header);
    const Vec gravity = m.load(d.constants + kGravity);
    const Vec i = splat(normf(dt));
    uint32_t at = d.input;
    do {
        // Each particle is two quadwords updated in place: velocity += gravity * dt over all
        // lanes, then position.xyz += velocity * dt, with position.w kept.
        Vec position = m.load(at), velocity = m.load(at + 1), step{}, move{};
        fmac(step, XYZW, gravity, i, Vec{}, mul);
        fmac(velocity, XYZW, velocity, step, Vec{}, add);
        fmac(move, XYZW, velocity, i, Vec{}, mul);
        fmac(position, XYZ, position, move, Vec{}, add);
        // Floors y at 0.0 with the bit-pattern maximum, which also turns -0.0 into +0.0.
        minMaxInto(position, Y, position, splat(kVf0[0]), true);
        m.store(at, position);
        m.store(at + 1, velocity);
        at += 2;
    } while (--count > 0);
}

void lighting(const Memory& m, const DataWindow& d) {
    int32_t count = m.count(d.header);
    const Vec light = m.load(d.constants + kLightDirection), color = m.load(d.constants + kLightColor),
              ambient = m.load(d.constants + kAmbient);
    const float i = normf(255.0f);
    uint32_t in = d.input, out = d.output;
    Vec dot{};
    do {
        const Vec normal = m.load(in++);
        // The dot product sums into lane x: products in x, y and z, then x += y, then x += z, then
        // a clamp at zero from below.
        fmac(dot, XYZ, normal, light, Vec{}, mul);
        fmac(dot, X, dot, lane(dot, 1), Vec{}, add);
        fmac(dot, X, dot, lane(dot, 2), Vec{}, add);
        minMaxInto(dot, X, dot, splat(kVf0[0]), true);
        Vec acc{}, lit{};
        fmac(acc, XYZW, color, lane(dot, 0), acc, mul);
        // lit = color * dot.x + ambient * 1.0, where the 1.0 is vf0.w; each lane is then capped at
        // 255 and truncated, so dot 0.5, color 200 and ambient 40 give 140.
        fmac(lit, XYZW, ambient, lane(kVf0, 3), acc, madd);
        minMaxInto(lit, XYZW, lit, splat(i), false);
        const Vec n = norm(lit);
        const int32_t ints[4] = {toInt(n[0], 1), toInt(n[1], 1), toInt(n[2], 1), toInt(n[3], 1)};
        m.storeInts(out++, ints);
    } while (--count > 0);
}

void matrixProduct(const Memory& m, const DataWindow& d) {
    Vec a[4];
    loadMatrix(m, a, d.constants + kMatrixA);
    // Writes A·B one column at a time into four quadwords; no header count is read.
    for (uint32_t c = 0; c < 4; ++c) m.store(d.output + c, multiply(a, m.load(d.constants + kMatrixB + c)));
}

void bounds(const Memory& m, const DataWindow& d) {
    int32_t count = m.count(d.header);
    // Both bounds start at the first element, which the loop then compares again. Low is stored
    // first and high in the next quadword.
    Vec low = m.load(d.input), high = low;
    uint32_t in = d.input;
    do {
        const Vec v = m.load(in++);
        minMaxInto(low, XYZW, low, v, false);
        minMaxInto(high, XYZW, high, v, true);
    } while (--count > 0);
    m.store(d.output, low);
    m.store(d.output + 1, high);
}

}  // namespace

bool HostVu::run(int task, uint8_t* data, std::string& error) {
    const VuTask& t = vuTask(task);
    // VU0 tasks use the 256-quadword mask and VU0's window table, and VU1 tasks use the
    // 1024-quadword mask and VU1's table.
    const Memory memory{data, t.vu0 ? 0xFFu : 0x3FFu};
    const DataWindow d = t.vu0 ? vu0Window(t.window) : vu1Window(t.window);
    switch (t.work) {
    case VuWork::Transform: transform(memory, d); break;
    case VuWork::Skinning: skinning(memory, d); break;
    case VuWork::Particles: particles(memory, d, t.timeStep); break;
    case VuWork::Lighting: lighting(memory, d); break;
    case VuWork::MatrixProduct: matrixProduct(memory, d); break;
    case VuWork::Bounds: bounds(memory, d); break;
    // A work kind without host code leaves the data untouched and answers false with the message
    // in error.
    default: error = "no host code for this task"; return false;
    }
    return true;
}

}  // namespace verdax::game::reference
