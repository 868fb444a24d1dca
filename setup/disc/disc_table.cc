// The supported discs. Titles and folder words belong to the port; the rows (paths, sizes, digests)
// are release data, compiled from release/disc_verdax.table and release/disc_verd.table.
#include <iterator>

#include "setup/disc/disc.h"

namespace verdax::setup {

namespace {

const DiscFile expansionFiles[] = {
#include "release/disc_verdax.inc"
};

const DiscFile baseFiles[] = {
#include "release/disc_verd.inc"
};

static_assert(std::size(expansionFiles) == 28, "the expansion disc's table has 28 files");
static_assert(std::size(baseFiles) == 27, "the base-game disc's table has 27 files");

}  // namespace

const DiscSpec supportedDiscs[2] = {
    {"Verdmoor Ascent (PAL)", "verdax", expansionFiles, std::size(expansionFiles)},
    {"Verdmoor (PAL, for Carryover)", "verd", baseFiles, std::size(baseFiles)},
};

}  // namespace verdax::setup
