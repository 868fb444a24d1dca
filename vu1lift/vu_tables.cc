// The VU tables of the supported disc, compiled from the release data in release/.
#include "vu1lift/vu_tables.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace verdax::vu1lift {

namespace {

struct RangeRow {
    const char* imageKey;
    uint32_t entry;
    uint32_t last;
    const char* label;
    const char* digest;
};

// The pieces of each range follow one another in range order, each naming its range.
struct PieceRow {
    // label ties a piece to its range; build matches them by string comparison.
    const char* label;
    uint32_t imageOffset;
    uint32_t fileOffset;
    uint32_t length;
    const char* file;  // "" for the executable
};

const Vu1Segment kVu1Segments[] = {
#include "release/vu1_segments.inc"
};

const RangeRow kVu1RangeRows[] = {
#include "release/vu1_ranges.inc"
};

const PieceRow kVu1PieceRows[] = {
#include "release/vu1_range_pieces.inc"
};

const RangeRow kVu0RangeRows[] = {
#include "release/vu0_ranges.inc"
};

const PieceRow kVu0PieceRows[] = {
#include "release/vu0_range_pieces.inc"
};

const ObservedRegistration kObserved[] = {
#include "release/vu1_observed.inc"
};

const VuReleaseConstants kConstants[] = {
#include "release/vu_constants.inc"
};

// Table sizes are fixed at compile time, so a release data file with a missing or extra row fails
// the build.
static_assert(std::size(kVu1Segments) == 57, "the VU1 segment table has 57 rows");
static_assert(std::size(kVu1RangeRows) == 59, "the VU1 range table has the 57 segments and two flush rows");
static_assert(std::size(kVu0RangeRows) == 8, "VU0_RANGES has 8 rows");
static_assert(std::size(kObserved) == 165, "the observed registration table has 165 rows");
static_assert(std::size(kConstants) == 1, "the VU constants are one row");

struct Built {
    std::vector<RangePiece> pieces;
    std::vector<Range> ranges;
};

// A malformed release table is a fault of the build, found by the tests on first use.
Built build(std::span<const RangeRow> rows, std::span<const PieceRow> pieceRows) {
    Built built;
    built.pieces.reserve(pieceRows.size());
    for (const PieceRow& piece : pieceRows)
        built.pieces.push_back({piece.imageOffset, piece.fileOffset, piece.length, *piece.file ? piece.file : nullptr});
    std::size_t next = 0;
    for (const RangeRow& row : rows) {
        const std::size_t first = next;
        while (next < pieceRows.size() && std::string(pieceRows[next].label) == row.label) ++next;
        if (next - first < 1 || next - first > 5)
            throw std::logic_error(std::string("release VU table: range ") + row.label + " needs one to five pieces");
        built.ranges.push_back({row.imageKey, row.entry, row.last, row.label, built.pieces.data() + first,
                                static_cast<uint32_t>(next - first), row.digest});
    }
    if (next != pieceRows.size())
        throw std::logic_error(std::string("release VU table: piece of ") + pieceRows[next].label + " out of order");
    return built;
}

}  // namespace

std::span<const Vu1Segment> vu1Segments() { return kVu1Segments; }

std::span<const Range> vu1Ranges() {
    // Built once, on first call, and kept for the program's life, so the returned span and its
    // piece pointers stay valid.
    static const Built built = build(kVu1RangeRows, kVu1PieceRows);
    return built.ranges;
}

std::span<const Range> vu0Ranges() {
    static const Built built = build(kVu0RangeRows, kVu0PieceRows);
    return built.ranges;
}

std::span<const ObservedRegistration> observedRegistrations() { return kObserved; }

const VuReleaseConstants& vuReleaseConstants() { return kConstants[0]; }

}  // namespace verdax::vu1lift
