/*
 * Builds the demo's VU microcode images and the tables of translated segments that point into
 * them. Each ImageBuilder assembles programs into one VU0- or VU1-sized Program, and every placed
 * program's byte range becomes a Packet whose index is its placement order. build() registers all
 * images, then searches each image's last-eight-byte tag so the FNV-1a hash of the whole image
 * begins with its prefix digits, and then adds rows naming an image, an entry and the packet
 * indices each segment covers. vuDemo() does this once. observations() lists, per row, the
 * complete images the row's code appears in, rebuilding battle slot combinations that are not
 * stored.
 */
#include "demo/vu/demo_vu.h"

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

#include "demo/vu/programs.h"
#include "runtime/ps2_vu1_lift.h"

namespace verdax::demo::vu {

using vuasm::Program;

namespace {

using Writer = std::function<uint32_t(Program&, uint32_t)>;

// Copies bytes [from, to) of the program's image into a packet loaded at byte address from.
Packet cut(const Program& p, uint32_t from, uint32_t to) {
    return {from, std::vector<uint8_t>(p.image.begin() + from, p.image.begin() + to)};
}

// Assembles the programs of one image and cuts each into its upload.
struct ImageBuilder {
    DemoImage image;
    Program program;

    // The image starts with tag 0 and no packets, and its Program is sized for the VU it targets.
    ImageBuilder(std::string name, bool vu0, VuFile file, std::string prefix, uint64_t tagHint = 0)
        : image{std::move(name), vu0, file, std::move(prefix), tagHint, {}, 0},
          program(vu0 ? kVu0ImageSize : kVu1ImageSize) {}

    // The writer answers the end address of what it wrote. The returned index is the packet's
    // position, which the index enums and the row tables rely on.
    std::size_t place(uint32_t at, const Writer& write) {
        const uint32_t end = write(program, at);
        image.packets.push_back(cut(program, at, end));
        return image.packets.size() - 1;
    }
};

// ---- the battle: a kernel of shared passes below 0x0800, one renderer at 0x0800, one at 0x2400 --------

enum class SlotA { Mesh, Skin, Water, Shadows };
enum class SlotB { Fx, Particles, Terrain, Shadows, None };
constexpr SlotA kSlotsA[] = {SlotA::Mesh, SlotA::Skin, SlotA::Water, SlotA::Shadows};
// Pairs are enumerated in these orders. None is last in kSlotsB, so indices 0 to 3 name the four
// renderers.
constexpr SlotB kSlotsB[] = {SlotB::Fx, SlotB::Particles, SlotB::Terrain, SlotB::Shadows, SlotB::None};

// Kernel packet indices.
enum : std::size_t {
    // These follow the order of the packets addKernel pushes, then battleImage's two slot packets;
    // moving a placement in either function shifts them.
    kStreamStart,
    kInitA,
    kInitB,
    kInitC,
    kStreamLoop,
    kFlush0220,
    kClip0230,
    kFlush0360,
    kClip0370,
    kClip04b0,
    kSlotAPacket,
    kSlotBPacket,
};

void addKernel(ImageBuilder& b) {
    const DataMap w0 = vu1Window(0);
    // streamStart is given 0x00F0, the address where streamLoop is placed.
    b.place(0x0000, [&](Program& p, uint32_t at) { return streamStart(p, at, 0x00F0, w0); });
    // The init chain is written once and then cut into three packets at the kInitSecond and
    // kInitThird offsets, so rows can cover the chain from a later part onward.
    const uint32_t chainEnd = initChain(b.program, 0x0028, w0);
    b.image.packets.push_back(cut(b.program, 0x0028, 0x0028 + kInitSecond));
    b.image.packets.push_back(cut(b.program, 0x0028 + kInitSecond, 0x0028 + kInitThird));
    b.image.packets.push_back(cut(b.program, 0x0028 + kInitThird, chainEnd));
    b.place(0x00F0, [&](Program& p, uint32_t at) { return streamLoop(p, at, w0); });
    b.place(0x0220, flushPairs);
    b.place(0x0230, [&](Program& p, uint32_t at) { return clipTest(p, at, w0); });
    b.place(0x0360, flushPairs);
    b.place(0x0370, [&](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(1)); });
    b.place(0x04B0, [&](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(2)); });
}

uint32_t writeSlotA(SlotA slot, Program& p) {
    switch (slot) {
    case SlotA::Mesh: return transformKick(p, 0x0800, vu1Window(1));
    case SlotA::Skin: return skinning(p, 0x0800, vu1Window(1));
    case SlotA::Water: return lighting(p, 0x0800, vu1Window(2));
    case SlotA::Shadows: break;
    }
    // Shadows leaves the switch and gets the shadow projection at 0x0800.
    return shadowProject(p, 0x0800, vu1Window(3));
}

uint32_t writeSlotB(SlotB slot, Program& p) {
    switch (slot) {
    case SlotB::Fx: return particles(p, 0x2400, vu1Window(2), 1.0f / 60.0f);
    case SlotB::Particles: return particles(p, 0x2400, vu1Window(3), 1.0f / 30.0f);
    case SlotB::Terrain: return transformFloat(p, 0x2400, vu1Window(1));
    case SlotB::Shadows:
    case SlotB::None: break;
    }
    // Shadows and None both give the clip test in window 3 at 0x2400; battleImage never writes a
    // packet for None.
    return clipTest(p, 0x2400, vu1Window(3));
}

const char* slotName(SlotA a) {
    static const char* const names[] = {"mesh", "skin", "water", "shadows"};
    // Indexed by the enum's value, so the names follow SlotA's order.
    return names[static_cast<int>(a)];
}

DemoImage battleImage(SlotA a, SlotB b) {
    // The empty prefix makes searchTag keep the tag hint, so battle images rebuilt in
    // observations() carry the same tag, 0, as the stored ones.
    ImageBuilder builder(std::string("battle-") + slotName(a), false, VuFile::Executable, "");
    addKernel(builder);
    builder.place(0x0800, [&](Program& p, uint32_t) { return writeSlotA(a, p); });
    // Without a second renderer the image has no kSlotBPacket.
    if (b != SlotB::None) builder.place(0x2400, [&](Program& p, uint32_t) { return writeSlotB(b, p); });
    return builder.image;
}

// ---- the battle's call tests: a loop that transforms through a subroutine, at 0x0800 and at 0x2400 ----

enum : std::size_t { kCallsLow, kCallsLowSub, kCallsHigh, kCallsHighSub };

DemoImage callsImage(const std::string& name, const std::string& prefix, uint64_t hint, int firstWindow,
                     uint32_t lowSub, uint32_t highSub) {
    // Packets go in the order low call, its subroutine, high call, its subroutine, which matches
    // kCallsLow through kCallsHighSub. The upper call uses the next window.
    ImageBuilder b(name, false, VuFile::Executable, prefix, hint);
    b.place(0x0800, [&](Program& p, uint32_t at) { return callTransform(p, at, lowSub, vu1Window(firstWindow)); });
    b.place(lowSub, transformSubroutine);
    b.place(0x2400, [&](Program& p, uint32_t at) { return callTransform(p, at, highSub, vu1Window(firstWindow + 1)); });
    b.place(highSub, transformSubroutine);
    return b.image;
}

// The calls image with another renderer in place of its upper call test.
DemoImage withSlotB(DemoImage image, SlotB b) {
    // Keeps only the lower call and its subroutine, then appends the renderer from a fresh program
    // as packet kCallsHigh. The name, prefix and tag stay those of the calls image.
    image.packets.resize(kCallsHigh);
    Program program(kVu1ImageSize);
    const uint32_t end = writeSlotB(b, program);
    image.packets.push_back(cut(program, 0x2400, end));
    return image;
}

// ---- everything --------------------------------------------------------------------------------------

struct Tables {
    VuDemo demo;
    std::map<std::string, std::size_t> index;

    void add(DemoImage image) {
        // A repeated name points the index at the newer image, while both images stay in images.
        index[image.name] = demo.images.size();
        demo.images.push_back(std::move(image));
    }
    void row(std::vector<DemoSegment>& table, const std::string& label, const std::string& image, uint32_t entry,
             std::vector<std::size_t> pieces, bool own = false) {
        const DemoImage& source = demo.images.at(index.at(image));
        uint32_t end = 0;
        for (std::size_t piece : pieces) {
            const Packet& packet = source.packets.at(piece);
            end = std::max<uint32_t>(end, packet.address + static_cast<uint32_t>(packet.bytes.size()));
        }
        // The segment ends 8 bytes before the furthest end among its pieces, so pieces ending at
        // 0x0900 and 0x0A40 store 0x0A38. at() throws for an unknown image or piece.
        table.push_back({label, image, entry, end - 8, own, std::move(pieces)});
    }
};

void addOpening(Tables& t) {
    const VuFile zid = VuFile::Overlay;
    // Opening images are overlays. Images sharing a prefix, such as the two dd3d ones, still get
    // their tags searched separately, each against its own bytes.
    ImageBuilder logo("opening-4a6d", false, zid, "4a6d");
    logo.place(0x0000, [](Program& p, uint32_t at) { return sprites(p, at, vu1Window(0)); });
    logo.place(0x0100, [](Program& p, uint32_t at) { return fade(p, at, vu1Window(1), 0.25f); });
    logo.place(0x0310, [](Program& p, uint32_t at) { return transformKick(p, at, vu1Window(2)); });
    t.add(logo.image);

    ImageBuilder stars("opening-dd3d", false, zid, "dd3d");
    stars.place(0x02A0, [](Program& p, uint32_t at) { return particles(p, at, vu1Window(0), 1.0f / 50.0f); });
    t.add(stars.image);
    ImageBuilder title("opening-dd3d-title", false, zid, "dd3d");
    title.place(0x0000, [](Program& p, uint32_t at) { return clearHeader(p, at, vu1Window(2)); });
    title.place(0x0010, [](Program& p, uint32_t at) { return fade(p, at, vu1Window(1), 0.5f); });
    t.add(title.image);

    ImageBuilder hall("opening-4ded", false, zid, "4ded");
    hall.place(0x02A8, [](Program& p, uint32_t at) { return lighting(p, at, vu1Window(1)); });
    t.add(hall.image);
    ImageBuilder banner("opening-4ded-banner", false, zid, "4ded");
    banner.place(0x0000, [](Program& p, uint32_t at) { return transformFloat(p, at, vu1Window(0)); });
    banner.place(0x00B8, [](Program& p, uint32_t at) { return sprites(p, at, vu1Window(2)); });
    t.add(banner.image);

    ImageBuilder gate("opening-881c", false, zid, "881c");
    gate.place(0x0000, [](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(0)); });
    gate.place(0x0930, [](Program& p, uint32_t at) { return callTransform(p, at, 0x0A30, vu1Window(1)); });
    gate.place(0x0A30, transformSubroutine);
    t.add(gate.image);
    ImageBuilder embers("opening-881c-embers", false, zid, "881c");
    embers.place(0x0070, [](Program& p, uint32_t at) { return particles(p, at, vu1Window(3), 1.0f / 40.0f); });
    t.add(embers.image);
}

void addBattle(Tables& t) {
    t.add(battleImage(SlotA::Mesh, SlotB::Fx));
    t.add(battleImage(SlotA::Skin, SlotB::Particles));
    t.add(battleImage(SlotA::Water, SlotB::Terrain));
    t.add(battleImage(SlotA::Shadows, SlotB::Shadows));
    // The calls images take eight-digit prefixes with fixed hints, so the search starts at a tag
    // that may already match.
    t.add(callsImage("battle-calls-99119dfa", "99119dfa", 0x4c91fe0800000000ull, 0, 0x0A00, 0x2600));
    t.add(callsImage("battle-calls-eb1d3af0", "eb1d3af0", 0xa8e4794e00000000ull, 2, 0x0900, 0x2500));

    ImageBuilder arena("battle-1ad6", false, VuFile::Executable, "1ad6");
    arena.place(0x0800, [](Program& p, uint32_t at) { return transformKick(p, at, vu1Window(2)); });
    arena.place(0x1000, [](Program& p, uint32_t at) { return lighting(p, at, vu1Window(3)); });
    t.add(arena.image);
    ImageBuilder tools("battle-da28", false, VuFile::Executable, "da28");
    tools.place(0x0000, [](Program& p, uint32_t at) { return clearHeader(p, at, vu1Window(1)); });
    tools.place(0x0010, [](Program& p, uint32_t at) { return countElements(p, at, vu1Window(1)); });
    tools.place(0x0050, [](Program& p, uint32_t at) { return scaleLoop(p, at, vu1Window(1), 0.5f); });
    t.add(tools.image);
    ImageBuilder boss("battle-1b91", false, VuFile::Executable, "1b91");
    boss.place(0x0800, [](Program& p, uint32_t at) { return skinning(p, at, vu1Window(2)); });
    t.add(boss.image);
    ImageBuilder sky("battle-3a4f", false, VuFile::Executable, "3a4f");
    sky.place(0x0800, [](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(3)); });
    sky.place(0x2400, [](Program& p, uint32_t at) { return lighting(p, at, vu1Window(0)); });
    t.add(sky.image);
    ImageBuilder sparks("battle-baa8", false, VuFile::Executable, "baa8");
    sparks.place(0x0600, [](Program& p, uint32_t at) { return particles(p, at, vu1Window(1), 1.0f / 25.0f); });
    t.add(sparks.image);
    ImageBuilder finale("battle-64c4", false, VuFile::Executable, "64c4");
    finale.place(0x0800, [](Program& p, uint32_t at) { return transformKick(p, at, vu1Window(3)); });
    t.add(finale.image);
}

void addQuellmark(Tables& t) {
    // A one-program image whose only packet is index 0.
    auto single = [&t](const std::string& name, const std::string& prefix, uint32_t at, const Writer& write) {
        ImageBuilder b(name, false, VuFile::Executable, prefix);
        b.place(at, write);
        t.add(b.image);
    };
    single("quellmark-d29a", "d29a", 0x0000,
           [](Program& p, uint32_t at) { return transformKick(p, at, vu1Window(0)); });
    ImageBuilder square("quellmark-1ba4", false, VuFile::Executable, "1ba4");
    square.place(0x0000, [](Program& p, uint32_t at) { return lighting(p, at, vu1Window(1)); });
    square.place(0x0368, [](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(2)); });
    t.add(square.image);

    ImageBuilder market("quellmark-49f6", false, VuFile::Executable, "49f6");
    market.place(0x05F0, [](Program& p, uint32_t at) { return fade(p, at, vu1Window(3), 0.75f); });
    // Packets are fade as 0, the pipeline as 1 and the four subroutines as 2 to 5, which the
    // 0x0800 row covers.
    const uint32_t subs[4] = {0x0A00, 0x0A40, 0x0A80, 0x0AC0};
    market.place(0x0800, [&](Program& p, uint32_t at) { return pipeline(p, at, subs, vu1Window(0)); });
    // which is captured by value, so each writer keeps its own subroutine number.
    for (int which = 0; which < 4; ++which)
        market.place(subs[which], [which](Program& p, uint32_t at) { return pipelineSubroutine(p, at, which); });
    t.add(market.image);
    ImageBuilder well("quellmark-49f6-well", false, VuFile::Executable, "49f6");
    // The subroutine is placed first, so it is packet 0 and its caller is packet 1.
    well.place(0x05F0, scaleSubroutine);
    well.place(0x0600, [](Program& p, uint32_t at) { return callScale(p, at, 0x05F0, vu1Window(1)); });
    t.add(well.image);

    single("quellmark-563f", "563f", 0x05F0,
           [](Program& p, uint32_t at) { return particles(p, at, vu1Window(2), 1.0f / 20.0f); });
    single("quellmark-6621", "6621", 0x0000, [](Program& p, uint32_t at) { return clipTest(p, at, vu1Window(1)); });
    single("quellmark-fae9", "fae9", 0x0000, [](Program& p, uint32_t at) { return skinning(p, at, vu1Window(3)); });
    single("quellmark-8d90", "8d90", 0x0040, [](Program& p, uint32_t at) { return sprites(p, at, vu1Window(1)); });
    ImageBuilder river("quellmark-5e22", false, VuFile::Executable, "5e22");
    river.place(0x0000, [](Program& p, uint32_t at) { return streamStart(p, at, 0x0100, vu1Window(2)); });
    river.place(0x0100, [](Program& p, uint32_t at) { return streamLoop(p, at, vu1Window(2)); });
    t.add(river.image);
    single("quellmark-3366", "3366", 0x0800, [](Program& p, uint32_t at) { return lighting(p, at, vu1Window(3)); });
    single("quellmark-3cb4", "3cb4", 0x0020,
           [](Program& p, uint32_t at) { return transformFloat(p, at, vu1Window(2)); });
    single("quellmark-eb1d", "eb1d", 0x04A0,
           [](Program& p, uint32_t at) { return particles(p, at, vu1Window(0), 1.0f / 15.0f); });
    single("quellmark-3a4f", "3a4f", 0x05F0, [](Program& p, uint32_t at) { return skinning(p, at, vu1Window(0)); });
}

void addVu0(Tables& t) {
    // VU0 images are assembled at kVu0ImageSize and use VU0's windows.
    ImageBuilder math("vu0-fd5e", true, VuFile::Executable, "fd5e");
    math.place(0x0020, vu0Multiply);
    math.place(0x0030, vu0Cross);
    math.place(0x0050, vu0Homogenize);
    math.place(0x0090, [](Program& p, uint32_t at) { return transformFloat(p, at, vu0Window(0)); });
    t.add(math.image);
    ImageBuilder camera("vu0-76d2", true, VuFile::Overlay, "76d2");
    camera.place(0x0000, [](Program& p, uint32_t at) { return vu0MatrixMultiply(p, at, vu0Window(0)); });
    camera.place(0x0168, [](Program& p, uint32_t at) { return vu0Lerp(p, at, vu0Window(1), 0.125f); });
    camera.place(0x0378, [](Program& p, uint32_t at) { return vu0Bounds(p, at, vu0Window(0)); });
    camera.place(0x0450, [](Program& p, uint32_t at) { return vu0Dots(p, at, vu0Window(1)); });
    t.add(camera.image);
}

void addRows(Tables& t) {
    // Piece lists are placement indices within the named image. The first seven vu1 rows are the
    // ones observations() skips, so inserting a row ahead of them changes which rows it leaves
    // out.
    auto& v = t.demo.vu1;
    const std::string mesh = "battle-mesh", skin = "battle-skin", water = "battle-water", shadows = "battle-shadows";
    t.row(v, "lift_opening_dd3d_02a0", "opening-dd3d", 0x02A0, {0});
    t.row(v, "lift_opening_4ded_02a8", "opening-4ded", 0x02A8, {0});
    t.row(v, "lift_opening_4a6d_0310", "opening-4a6d", 0x0310, {2});
    t.row(v, "lift_opening_4a6d_0100", "opening-4a6d", 0x0100, {1});
    t.row(v, "lift_opening_4a6d_0000", "opening-4a6d", 0x0000, {0});
    t.row(v, "lift_opening_881c_0930", "opening-881c", 0x0930, {1, 2});
    t.row(v, "lift_opening_881c_0000", "opening-881c", 0x0000, {0});
    t.row(v, "lift_battle_calls_99119dfa_0800", "battle-calls-99119dfa", 0x0800, {kCallsLow, kCallsLowSub});
    t.row(v, "lift_battle_calls_99119dfa_2400", "battle-calls-99119dfa", 0x2400, {kCallsHigh, kCallsHighSub});
    t.row(v, "lift_battle_calls_eb1d3af0_0800", "battle-calls-eb1d3af0", 0x0800, {kCallsLow, kCallsLowSub});
    t.row(v, "lift_battle_calls_eb1d3af0_2400", "battle-calls-eb1d3af0", 0x2400, {kCallsHigh, kCallsHighSub});
    t.row(v, "lift_1ad6_0800", "battle-1ad6", 0x0800, {0});
    t.row(v, "lift_1ad6_1000", "battle-1ad6", 0x1000, {1});
    t.row(v, "lift_da28_0000", "battle-da28", 0x0000, {0});
    t.row(v, "lift_da28_0010", "battle-da28", 0x0010, {1});
    t.row(v, "lift_da28_0050", "battle-da28", 0x0050, {2});
    t.row(v, "lift_1b91_0800", "battle-1b91", 0x0800, {0});
    t.row(v, "lift_battle_actor_skinning_0800", skin, 0x0800, {kSlotAPacket});
    t.row(v, "lift_battle_mesh_0800", mesh, 0x0800, {kSlotAPacket});
    t.row(v, "lift_battle_fx_2400", mesh, 0x2400, {kSlotBPacket});
    t.row(v, "lift_battle_particles_2400", skin, 0x2400, {kSlotBPacket});
    t.row(v, "lift_battle_terrain_2400", water, 0x2400, {kSlotBPacket});
    t.row(v, "lift_battle_water_0800", water, 0x0800, {kSlotAPacket});
    t.row(v, "lift_battle_shadows_2400", shadows, 0x2400, {kSlotBPacket});
    // The three init rows cover the chain from packet A, B or C to its end.
    t.row(v, "lift_battle_init_0040", mesh, 0x0040, {kInitB, kInitC});
    t.row(v, "lift_battle_stream_00f0", mesh, 0x00F0, {kStreamLoop});
    t.row(v, "lift_battle_clip_0230", mesh, 0x0230, {kClip0230});
    t.row(v, "lift_battle_shadows_0800", shadows, 0x0800, {kSlotAPacket});
    t.row(v, "lift_battle_stream_0000", mesh, 0x0000, {kStreamStart, kStreamLoop});
    t.row(v, "lift_battle_clip_0370", mesh, 0x0370, {kClip0370});
    t.row(v, "lift_battle_clip_04b0", mesh, 0x04B0, {kClip04b0});
    t.row(v, "lift_battle_init_0060", mesh, 0x0060, {kInitC});
    t.row(v, "lift_battle_init_0028", mesh, 0x0028, {kInitA, kInitB, kInitC});
    t.row(v, "lift_battle_3a4f_0800", "battle-3a4f", 0x0800, {0});
    t.row(v, "lift_battle_3a4f_2400", "battle-3a4f", 0x2400, {1});
    // Rows flagged true are keyed by image and entry, so two rows of one image, such as
    // quellmark-1ba4's at 0x0000 and 0x0368, get distinct keys.
    t.row(v, "lift_quellmark_d29a_0000", "quellmark-d29a", 0x0000, {0}, true);
    t.row(v, "lift_quellmark_1ba4_0000", "quellmark-1ba4", 0x0000, {0}, true);
    t.row(v, "lift_quellmark_49f6_0800", "quellmark-49f6", 0x0800, {1, 2, 3, 4, 5}, true);
    t.row(v, "lift_quellmark_49f6_05f0", "quellmark-49f6", 0x05F0, {0}, true);
    t.row(v, "lift_quellmark_563f_05f0", "quellmark-563f", 0x05F0, {0}, true);
    t.row(v, "lift_quellmark_49f6_0600", "quellmark-49f6-well", 0x0600, {0, 1}, true);
    t.row(v, "lift_quellmark_6621_0000", "quellmark-6621", 0x0000, {0}, true);
    t.row(v, "lift_quellmark_fae9_0000", "quellmark-fae9", 0x0000, {0}, true);
    t.row(v, "lift_quellmark_8d90_0040", "quellmark-8d90", 0x0040, {0}, true);
    t.row(v, "lift_quellmark_5e22_0000", "quellmark-5e22", 0x0000, {0, 1}, true);
    t.row(v, "lift_quellmark_3366_0800", "quellmark-3366", 0x0800, {0}, true);
    t.row(v, "lift_quellmark_3cb4_0020", "quellmark-3cb4", 0x0020, {0}, true);
    t.row(v, "lift_quellmark_1ba4_0368", "quellmark-1ba4", 0x0368, {1}, true);
    t.row(v, "lift_quellmark_eb1d_04a0", "quellmark-eb1d", 0x04A0, {0}, true);
    t.row(v, "lift_quellmark_3a4f_05f0", "quellmark-3a4f", 0x05F0, {0}, true);
    t.row(v, "lift_opening_dd3d_0000", "opening-dd3d-title", 0x0000, {0}, true);
    t.row(v, "lift_opening_881c_0070", "opening-881c-embers", 0x0070, {0}, true);
    t.row(v, "lift_opening_4ded_0000", "opening-4ded-banner", 0x0000, {0}, true);
    t.row(v, "lift_opening_dd3d_0010", "opening-dd3d-title", 0x0010, {1}, true);
    t.row(v, "lift_opening_4ded_00b8", "opening-4ded-banner", 0x00B8, {1}, true);
    t.row(v, "lift_battle_baa8_0600", "battle-baa8", 0x0600, {0}, true);
    t.row(v, "lift_battle_64c4_0800", "battle-64c4", 0x0800, {0}, true);

    // The flush passes go to their own table, not to vu1.
    t.row(t.demo.flush, "flush_0220", mesh, 0x0220, {kFlush0220});
    t.row(t.demo.flush, "flush_0360", mesh, 0x0360, {kFlush0360});

    auto& z = t.demo.vu0;
    t.row(z, "vu0_fd5e_0050", "vu0-fd5e", 0x0050, {2});
    t.row(z, "vu0_fd5e_0090", "vu0-fd5e", 0x0090, {3});
    t.row(z, "vu0_fd5e_0020", "vu0-fd5e", 0x0020, {0});
    t.row(z, "vu0_fd5e_0030", "vu0-fd5e", 0x0030, {1});
    t.row(z, "vu0_76d2_0000", "vu0-76d2", 0x0000, {0});
    t.row(z, "vu0_76d2_0168", "vu0-76d2", 0x0168, {1});
    t.row(z, "vu0_76d2_0378", "vu0-76d2", 0x0378, {2});
    t.row(z, "vu0_76d2_0450", "vu0-76d2", 0x0450, {3});
}

std::vector<uint8_t> assemble(const DemoImage& image, uint64_t tag) {
    // Starts from a zero-filled image of the VU's size and copies each packet at its address,
    // where a later packet overwrites an earlier one on overlap. It then writes the tag
    // little-endian over the last eight bytes, so tag 0x1122334455667788 ends the image with 88 77
    // 66 55 44 33 22 11.
    std::vector<uint8_t> bytes(image.vu0 ? kVu0ImageSize : kVu1ImageSize, 0);
    for (const Packet& packet : image.packets)
        std::copy(packet.bytes.begin(), packet.bytes.end(), bytes.begin() + packet.address);
    for (int b = 0; b < 8; ++b) bytes[bytes.size() - 8 + b] = static_cast<uint8_t>(tag >> (8 * b));
    return bytes;
}

VuDemo build() {
    Tables t;
    addOpening(t);
    addBattle(t);
    addQuellmark(t);
    addVu0(t);
    for (DemoImage& image : t.demo.images) {
        // The search hashes everything but the last eight bytes plus each candidate tag, so
        // assembling with tag 0 here is enough.
        image.tag = searchTag(assemble(image, 0), image.prefix, image.tagHint);
        // Only for prefixes longer than four digits is a tag that differs from the hint reported,
        // and the message gives the value to keep as the hint.
        if (image.tag != image.tagHint && image.prefix.size() > 4)
            std::fprintf(stderr, "demo vu: the tag of %s is now 0x%016llx; keep it as the image's tag hint\n",
                         image.name.c_str(), static_cast<unsigned long long>(image.tag));
    }
    // Rows are added after the images, since row() looks images up by name and measures their
    // packets.
    addRows(t);
    return std::move(t.demo);
}

}  // namespace

const DemoImage& VuDemo::image(const std::string& name) const {
    // The first image with the name wins, and an unknown name throws std::out_of_range.
    for (const DemoImage& candidate : images)
        if (candidate.name == name) return candidate;
    throw std::out_of_range("no demo VU image " + name);
}

const VuDemo& vuDemo() {
    // Built on the first call only; a function-local static is initialized once even with
    // concurrent callers.
    static const VuDemo demo = build();
    return demo;
}

std::vector<uint8_t> completeImage(const DemoImage& image) { return assemble(image, image.tag); }

std::string imageKey(const DemoImage& image) {
    // The key is the sixteen hex digits of vl::imageHash over the complete image, tag included.
    const std::vector<uint8_t> bytes = completeImage(image);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(vl::imageHash(bytes.data(), bytes.size())));
    return text;
}

std::string rowKey(const VuDemo& demo, const DemoSegment& segment) {
    std::string key = imageKey(demo.image(segment.image));
    if (segment.ownImage) {
        char suffix[8];
        // Own-image rows append the entry as four hex digits, so entry 0x05F0 gives _05f0.
        std::snprintf(suffix, sizeof suffix, "_%04x", segment.entry);
        key += suffix;
    }
    return key;
}

uint64_t searchTag(const std::vector<uint8_t>& image, const std::string& prefix, uint64_t hint) {
    // An empty prefix is not searched, and the hint becomes the tag.
    if (prefix.empty()) return hint;
    // Only the hash's top 4 bits per prefix digit are compared: prefix 4a6d gives shift 48, so the
    // top 16 bits must equal 0x4a6d.
    const unsigned shift = 64 - 4 * static_cast<unsigned>(prefix.size());
    const uint64_t wanted = std::stoull(prefix, nullptr, 16);
    // The hash state up to the tag is computed once. Tag bytes are then fed low word first, each
    // word from its lowest byte, which is the order assemble stores them in.
    const uint64_t before = vl::fnv1a(vl::kImageHashBasis, image.data(), image.size() - 8);
    // The tag's low half is fixed per outer step, so its hash state is computed once for all high halves.
    for (uint64_t low = hint & 0xFFFFFFFFu;; low = (low + 1) & 0xFFFFFFFFu) {
        uint64_t state = before;
        for (int b = 0; b < 4; ++b) state = (state ^ ((low >> (8 * b)) & 0xFF)) * vl::kFnvPrime;
        // Only the first low word resumes at the hint's high word, and later low words try every
        // high word from 0. The low word wraps at 2^32, and the outer loop ends only on a match,
        // so a hint such as 0x4c91fe0800000000 is tried first and returned at once if it matches.
        for (uint64_t high = low == (hint & 0xFFFFFFFFu) ? hint >> 32 : 0; high <= 0xFFFFFFFFu; ++high) {
            uint64_t hash = state;
            for (int b = 0; b < 4; ++b) hash = (hash ^ ((high >> (8 * b)) & 0xFF)) * vl::kFnvPrime;
            if (hash >> shift == wanted) return high << 32 | low;
        }
    }
}

std::vector<Observation> observations(const VuDemo& demo) {
    std::vector<Observation> result;
    auto whole = [&](const std::string& label, const DemoImage& image) {
        // Adds one observation for each vu1 row with this label, carrying that row's entry and the
        // complete image bytes.
        for (const auto* table : {&demo.vu1}) {
            for (const DemoSegment& segment : *table)
                if (segment.label == label) result.push_back({label, segment.entry, completeImage(image)});
        }
    };
    auto combos = [&](const std::string& label, const std::function<bool(SlotA, SlotB)>& seen) {
        // Builds the battle image of each slot pair the predicate accepts, in kSlotsA-by-kSlotsB
        // order over 20 pairs; only four of those pairs are stored in demo.images.
        for (SlotA a : kSlotsA)
            for (SlotB b : kSlotsB)
                if (seen(a, b)) whole(label, battleImage(a, b));
    };
    auto calls = [&](const std::string& label, const std::string& image, std::initializer_list<int> variants) {
        // Variant -1 observes the calls image itself, and 0 to 3 observe it with kSlotsB[variant]
        // in place of the upper call, so {-1, 0, 1, 2, 3} gives five images.
        for (int variant : variants)
            whole(label, variant < 0 ? demo.image(image) : withSlotB(demo.image(image), kSlotsB[variant]));
    };
    // Starts at row 7, so the first seven rows addRows adds produce no observations.
    for (std::size_t row = 7; row < demo.vu1.size(); ++row) {
        const DemoSegment& segment = demo.vu1[row];
        const std::string& label = segment.label;
        // The predicates pick the slot pairs a battle row's code appears in.
        // lift_battle_stream_0000 rejects Water and Shadows without a second renderer, which
        // leaves 18 of 20 pairs; lift_battle_stream_00f0 rejects all 4 None pairs and Shadows with
        // Shadows, which leaves 15. Any other label observes only its own stored image.
        if (label == "lift_battle_init_0040")
            combos(label, [](SlotA, SlotB) { return true; });
        else if (label == "lift_battle_stream_0000")
            combos(label,
                   [](SlotA a, SlotB b) { return !(b == SlotB::None && (a == SlotA::Water || a == SlotA::Shadows)); });
        else if (label == "lift_battle_stream_00f0")
            combos(label,
                   [](SlotA a, SlotB b) { return b != SlotB::None && !(a == SlotA::Shadows && b == SlotB::Shadows); });
        else if (label == "lift_battle_clip_0230")
            combos(label, [](SlotA a, SlotB) { return a != SlotA::Shadows; });
        else if (label == "lift_battle_clip_0370")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Mesh; });
        else if (label == "lift_battle_clip_04b0")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Skin; });
        else if (label == "lift_battle_init_0060")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Water; });
        else if (label == "lift_battle_init_0028")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Shadows; });
        else if (label == "lift_battle_mesh_0800")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Mesh; });
        else if (label == "lift_battle_actor_skinning_0800")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Skin; });
        else if (label == "lift_battle_water_0800")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Water; });
        else if (label == "lift_battle_shadows_0800")
            combos(label, [](SlotA a, SlotB) { return a == SlotA::Shadows; });
        else if (label == "lift_battle_fx_2400")
            combos(label, [](SlotA, SlotB b) { return b == SlotB::Fx; });
        else if (label == "lift_battle_particles_2400")
            combos(label, [](SlotA, SlotB b) { return b == SlotB::Particles; });
        else if (label == "lift_battle_terrain_2400")
            combos(label, [](SlotA, SlotB b) { return b == SlotB::Terrain; });
        else if (label == "lift_battle_shadows_2400")
            combos(label, [](SlotA, SlotB b) { return b == SlotB::Shadows; });
        else if (label == "lift_battle_calls_99119dfa_0800")
            calls(label, segment.image, {-1, 0, 1, 2, 3});
        else if (label == "lift_battle_calls_eb1d3af0_0800")
            calls(label, segment.image, {-1, 0, 1, 2});
        else
            whole(label, demo.image(segment.image));
    }
    return result;
}

}  // namespace verdax::demo::vu
