#pragma once

// The generation cache as a step uses it: take the unit's key, prove its output by its record or say why
// not, and otherwise regenerate it in a private work folder, mirror that into place, take the key again
// and publish the record. The translate and lift steps bring only what is their own: the inputs, the
// generator, and the texts they show.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/files/sync_directory.h"
#include "timing/timing.h"

namespace verdax::setup {

// One generated unit (a recompiler profile, a VU unit) and what its key is made of.
struct GenerationUnit {
    std::string name;                  // the unit's name in timing lines
    std::filesystem::path record;      // its generation record
    std::filesystem::path output;      // the folder it is published into
    std::filesystem::path work;        // private: emptied before generating, removed after mirroring
    std::filesystem::path workOutput;  // what is mirrored into `output`: `work` itself or a folder in it
    std::vector<CacheInput> inputs;
    std::map<std::string, std::string> values;
    // Set when no key can be taken (an identity the key needs is unknown): why.
    bool keyUsable = true;
    std::string keyUnusable;
};

struct GenerationPolicy {
    bool useCache = false;  // reuse and publish records
    bool rebuild = false;   // never reuse
};

struct GenerationDecision {
    std::string key;  // "" when none was taken
    bool reuse = false;
    std::string reason;  // why the output is reused or regenerated
    // The key as timing lines show it.
    std::string keyText() const { return key.empty() ? "unavailable" : key; }
};

// Takes the key and checks the record against the output, inside a "cache_validation" stage under
// `parent` (counts "hit", fields "reason" and "input_key").
GenerationDecision decideGeneration(const GenerationUnit& unit, const GenerationPolicy& policy,
                                    kelvane::timing::Session* session, std::uint64_t parent);

// What a step brings to the regeneration of one unit.
struct Regeneration {
    // Writes the unit's fresh output below its work folder (which exists and is empty). Its own
    // stages go under the unit's stage.
    std::function<bool(std::string& error)> generate;
    SyncProgress mirrored;  // progress of the mirror into place; false cancels
    std::function<bool()> cancelled;
    std::string mirrorStage;   // the timing stage of the mirror into place
    std::string cleanupStage;  // the stage that removes the work folder; "" times it with the mirror
    std::string inputsChanged;  // the failure when the key taken again differs
};

// Regenerates a unit the decision does not reuse: its record goes first (the output is being replaced,
// and without a record the next run regenerates it), then the work folder is emptied and filled, mirrored
// into place and removed; with the cache in use and a key taken, the key is taken again and the record
// published in a "cache_publish" stage. A cancelled run fails with "cancelled". File-system failures
// around the record and the work folder are thrown.
bool regenerate(const GenerationUnit& unit, const GenerationDecision& decision, const GenerationPolicy& policy,
                const Regeneration& steps, kelvane::timing::Session* session, std::uint64_t parent,
                std::string& error);

// Makes `folder` an empty folder (with its parents); a file-system failure is thrown.
void freshWorkFolder(const std::filesystem::path& folder);

}  // namespace verdax::setup
