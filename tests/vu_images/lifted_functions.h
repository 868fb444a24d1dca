/*
 * Declares every lifted function built into this test program from the lifted/ wrappers and looks
 * them up by label. Two X-macro lists name the VU1 segments and the VU0 functions. Each list
 * expands three times: into declarations, into label → pointer entries, and, for VU1 only, into
 * labels kept in list order. The two flush functions sit outside the lists, so each of those three
 * places names them by hand. Adding a name to a list needs a matching definition in a lifted file,
 * or the program fails to link.
 */
#pragma once

// The functions the lifter makes of the demo disc, compiled into this test program (lifted/): the VU1
// segments in the order of the port's segment table, the two flush functions and the VU0 functions.
#include <map>
#include <string>
#include <vector>

#include "runtime/ps2_vu1_lift.h"

// VU1 segments in the order of the port's segment table. vu1SegmentLabels returns this order, so
// entries must not be sorted or moved. There are 57 entries.
#define VERDAX_DEMO_VU1_SEGMENTS(X)    \
    X(lift_opening_dd3d_02a0)          \
    X(lift_opening_4ded_02a8)          \
    X(lift_opening_4a6d_0310)          \
    X(lift_opening_4a6d_0100)          \
    X(lift_opening_4a6d_0000)          \
    X(lift_opening_881c_0930)          \
    X(lift_opening_881c_0000)          \
    X(lift_battle_calls_99119dfa_0800) \
    X(lift_battle_calls_99119dfa_2400) \
    X(lift_battle_calls_eb1d3af0_0800) \
    X(lift_battle_calls_eb1d3af0_2400) \
    X(lift_1ad6_0800)                  \
    X(lift_1ad6_1000)                  \
    X(lift_da28_0000)                  \
    X(lift_da28_0010)                  \
    X(lift_da28_0050)                  \
    X(lift_1b91_0800)                  \
    X(lift_battle_actor_skinning_0800) \
    X(lift_battle_mesh_0800)           \
    X(lift_battle_fx_2400)             \
    X(lift_battle_particles_2400)      \
    X(lift_battle_terrain_2400)        \
    X(lift_battle_water_0800)          \
    X(lift_battle_shadows_2400)        \
    X(lift_battle_init_0040)           \
    X(lift_battle_stream_00f0)         \
    X(lift_battle_clip_0230)           \
    X(lift_battle_shadows_0800)        \
    X(lift_battle_stream_0000)         \
    X(lift_battle_clip_0370)           \
    X(lift_battle_clip_04b0)           \
    X(lift_battle_init_0060)           \
    X(lift_battle_init_0028)           \
    X(lift_battle_3a4f_0800)           \
    X(lift_battle_3a4f_2400)           \
    X(lift_quellmark_d29a_0000)        \
    X(lift_quellmark_1ba4_0000)        \
    X(lift_quellmark_49f6_0800)        \
    X(lift_quellmark_49f6_05f0)        \
    X(lift_quellmark_563f_05f0)        \
    X(lift_quellmark_49f6_0600)        \
    X(lift_quellmark_6621_0000)        \
    X(lift_quellmark_fae9_0000)        \
    X(lift_quellmark_8d90_0040)        \
    X(lift_quellmark_5e22_0000)        \
    X(lift_quellmark_3366_0800)        \
    X(lift_quellmark_3cb4_0020)        \
    X(lift_quellmark_1ba4_0368)        \
    X(lift_quellmark_eb1d_04a0)        \
    X(lift_quellmark_3a4f_05f0)        \
    X(lift_opening_dd3d_0000)          \
    X(lift_opening_881c_0070)          \
    X(lift_opening_4ded_0000)          \
    X(lift_opening_dd3d_0010)          \
    X(lift_opening_4ded_00b8)          \
    X(lift_battle_baa8_0600)           \
    X(lift_battle_64c4_0800)

// The eight VU0 functions, declared and mapped the same way as the VU1 segments.
#define VERDAX_DEMO_VU0_FUNCTIONS(X) \
    X(vu0_fd5e_0050)                 \
    X(vu0_fd5e_0090)                 \
    X(vu0_fd5e_0020)                 \
    X(vu0_fd5e_0030)                 \
    X(vu0_76d2_0000)                 \
    X(vu0_76d2_0168)                 \
    X(vu0_76d2_0378)                 \
    X(vu0_76d2_0450)

// Every lifted function takes the runtime's run state and returns nothing. The declarations must
// match the definitions in the included lifted files.
#define VERDAX_DECLARE_LIFTED(name) void name(vl::Run& c);
VERDAX_DEMO_VU1_SEGMENTS(VERDAX_DECLARE_LIFTED)
VERDAX_DEMO_VU0_FUNCTIONS(VERDAX_DECLARE_LIFTED)
void lift_flush_0220(vl::Run& c);
void lift_flush_0360(vl::Run& c);
#undef VERDAX_DECLARE_LIFTED

namespace verdax::testing {

using LiftedFunction = void (*)(vl::Run&);

// Label -> function, for every lifted function of the demo disc.
inline const std::map<std::string, LiftedFunction>& liftedFunctions() {
// Stringifies each name, so a segment's label is its function name, such as
// "lift_battle_mesh_0800".
#define VERDAX_LIFTED_ENTRY(name) {#name, name},
    // Built once, on the first call. That gives 57 segments + 8 VU0 functions + 2 flushes = 67
    // entries, the count the run test asserts.
    static const std::map<std::string, LiftedFunction> functions = {
        VERDAX_DEMO_VU1_SEGMENTS(VERDAX_LIFTED_ENTRY)
            VERDAX_DEMO_VU0_FUNCTIONS(VERDAX_LIFTED_ENTRY){"flush_0220", lift_flush_0220},
        {"flush_0360", lift_flush_0360},
    };
#undef VERDAX_LIFTED_ENTRY
    return functions;
}

// The segment labels in table order.
inline const std::vector<std::string>& vu1SegmentLabels() {
// Stringifies each VU1 segment name into a label.
#define VERDAX_LIFTED_NAME(name) #name,
    // A vector keeps list order, where the map above orders labels alphabetically.
    static const std::vector<std::string> labels = {VERDAX_DEMO_VU1_SEGMENTS(VERDAX_LIFTED_NAME)};
#undef VERDAX_LIFTED_NAME
    return labels;
}

}  // namespace verdax::testing
