/*
 * Turns one mapped function of an EE image, little-endian MIPS words, into C++ source text.
 * indexImage must run first: it names every mapped function and collects, sorted, each aligned
 * word that points into the image, and both are read during translation. translateFunction runs a
 * FunctionWriter. Its findLabels marks branch targets and jump-table targets, then write emits one
 * block per instruction, folding each branch together with its delay slot. Plain instructions
 * reuse the IOP decoder's statement texts with placeholder words rewritten into runtime calls, and
 * statementVocabulary supplies the declarations those texts need in the generated file.
 */
#include "demo/kel_vane/ee_translate.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "ioplift/iop_decode.h"

namespace verdax::demo::kelvane {

namespace {

using ioplift::detail::BranchInfo;
using ioplift::detail::decodeBranch;
using ioplift::detail::decodePlain;
using ioplift::detail::hex;
using ioplift::detail::PlainInstruction;
using ioplift::detail::reg;

// SPECIAL funct codes, matched by isSpecial only on words whose major opcode is 0.
constexpr uint32_t kSyscall = 12, kBreak = 13;

// There is no range check: address must lie in the image with four bytes after it.
uint32_t wordAt(const ProfileImage& image, uint32_t address) {
    const size_t offset = address - image.address;
    return static_cast<uint32_t>(image.bytes[offset]) | static_cast<uint32_t>(image.bytes[offset + 1]) << 8 |
        static_cast<uint32_t>(image.bytes[offset + 2]) << 16 | static_cast<uint32_t>(image.bytes[offset + 3]) << 24;
}

bool isSpecial(uint32_t word, uint32_t funct) { return (word >> 26) == 0 && (word & 63u) == funct; }

// The label is the address in lowercase hex, so 0x1000 becomes L_1000 and each address has at most
// one label.
std::string label(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "L_%x", address);
    return text;
}

std::string wordText(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// The search resumes after the inserted text, so a replacement that contains from is not scanned
// again.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One function's translation, word by word.
class FunctionWriter {
public:
    // The writer keeps references, so function and image must outlive it.
    FunctionWriter(const MapFunction& function, const ProfileImage& image)
        : function_(function), image_(image), start_(function.address), end_(function.address + function.size) {}

    bool write(std::string& text, std::string& error);

private:
    bool inside(uint32_t address) const { return address >= start_ && address < end_ && address % 4 == 0; }
    bool isBranch(uint32_t address) const {
        return inside(address) && decodeBranch(address, wordAt(image_, address)).has_value();
    }
    // A delay slot gets a block of its own only when something jumps to it.
    bool ownBlock(uint32_t address) const {
        // A word just after a branch in this function is written inside that branch's block; it
        // gets its own block only when labelled or at the function start.
        return !(address > start_ && isBranch(address - 4)) || labels_.count(address);
    }
    std::string callText(uint32_t target) const;
    std::string jumpText(uint32_t target) const;
    std::string fallOut(uint32_t address) const;
    bool plainStatement(uint32_t address, std::string& statement, bool& loads, std::string& error) const;
    bool findLabels(std::string& error);
    bool branchBlock(uint32_t address, const BranchInfo& branch, std::string& out, bool& continues,
                     std::string& error) const;
    std::string where(uint32_t address) const {
        return "function " + function_.name + ": the instruction " + wordText(wordAt(image_, address)) + " at " +
            wordText(address);
    }

    const MapFunction& function_;
    const ProfileImage& image_;
    const uint32_t start_, end_;
    // Filled by findLabels; write must not run before it.
    std::set<uint32_t> labels_;
    std::vector<uint32_t> dispatch_;  // where a register jump of this function may go
};

// A known entry point becomes a direct call by its identifier; any other address goes through the
// runtime's ee::call.
std::string FunctionWriter::callText(uint32_t target) const {
    const auto entry = image_.entries.find(target);
    if (entry != image_.entries.end()) return entry->second + "(ctx);";
    return "ee::call(ctx, " + hex(target) + ");";
}

std::string FunctionWriter::jumpText(uint32_t target) const {
    if (inside(target)) return "goto " + label(target) + ";";
    // A jump out of the function is a tail call.
    return "{ " + callText(target) + " return; }";
}

// Running off the end of the function goes on in whatever code follows it.
std::string FunctionWriter::fallOut(uint32_t address) const { return "    " + callText(address) + "\n    return;\n"; }

// EXIT becomes a fault call carrying this address, and IOPN_DONE becomes a break. A statement the
// decoder marks as a load with "pl = true" gets KV_SETTLE appended.
bool FunctionWriter::plainStatement(uint32_t address, std::string& statement, bool& loads, std::string& error) const {
    const std::optional<PlainInstruction> plain = decodePlain(wordAt(image_, address));
    if (!plain) {
        error = where(address) + " has no translation";
        return false;
    }
    statement = plain->statement;
    loads = statement.find("pl = true") != std::string::npos;
    const bool hardware = statement.find("IOPN_DONE") != std::string::npos;
    replaceAll(statement, "EXIT", "{ ee::fault(ctx, " + hex(address) + "); }");
    replaceAll(statement, "IOPN_DONE", "break;");
    // A load or store beyond RAM ends its statement early: the loop gives the break somewhere to go.
    if (hardware) statement = "do { " + statement + " } while (0);";
    if (loads) statement += " KV_SETTLE";
    return true;
}

bool FunctionWriter::findLabels(std::string& error) {
    for (uint32_t address = start_; address < end_; address += 4) {
        const std::optional<BranchInfo> branch = decodeBranch(address, wordAt(image_, address));
        if (!branch) continue;
        // Direct targets outside the function become calls or tail calls later, so only inside
        // targets get labels.
        if (branch->direct && inside(branch->target)) labels_.insert(branch->target);
        // A register jump that neither links nor returns through register 31 takes every code
        // pointer in [start_, end_) as a possible target. The binary searches rely on codePointers
        // being sorted, which indexImage guarantees.
        if (!branch->direct && branch->linkRegister == 0 && branch->targetRegister != 31) {
            const auto first = std::lower_bound(image_.codePointers.begin(), image_.codePointers.end(), start_);
            const auto last = std::lower_bound(first, image_.codePointers.end(), end_);
            dispatch_.assign(first, last);
        }
        // A branch in the last word would have its delay slot outside the function.
        if (address + 4 >= end_) {
            error = where(address) + " is a branch without its delay slot";
            return false;
        }
    }
    // Every dispatch target needs a label so the switch in branchBlock can goto it.
    for (uint32_t target : dispatch_) labels_.insert(target);
    // Code that goes on after a branch's delay slot, where the slot also has a block of its own, needs a label.
    for (uint32_t address = start_; address + 8 < end_; address += 4)
        if (isBranch(address) && labels_.count(address + 4)) labels_.insert(address + 8);
    return true;
}

bool FunctionWriter::branchBlock(uint32_t address, const BranchInfo& branch, std::string& out, bool& continues,
                                 std::string& error) const {
    const uint32_t slot = address + 4;
    // The delay slot must be a plain statement, because it is emitted inline inside the branch
    // block.
    if (isBranch(slot) || isSpecial(wordAt(image_, slot), kSyscall) || isSpecial(wordAt(image_, slot), kBreak)) {
        error = where(address) + " has a branch, SYSCALL or BREAK in its delay slot";
        return false;
    }
    std::string delay;
    bool loads = false;
    if (!plainStatement(slot, delay, loads, error)) return false;

    out += "    {\n";
    // The condition, the target register and the link are all set before the delay-slot statement
    // runs. The slot may overwrite the registers the branch reads, and the branch must see their
    // earlier values.
    if (branch.conditional) out += "        const bool tk_ = " + branch.condition + ";\n";
    const bool returns = !branch.direct && !branch.linkRegister && branch.targetRegister == 31;
    if (!branch.direct && !returns) out += "        const uint32_t tg_ = " + reg(branch.targetRegister) + ";\n";
    // The link holds address + 8, the word after the delay slot.
    if (branch.linkRegister)
        out += "        R[" + std::to_string(branch.linkRegister) + "] = " + hex(address + 8) + ";\n";
    // The slot runs whether or not the branch is taken.
    out += "        " + delay + "\n";
    continues = true;
    // After a direct call, execution goes on after the slot.
    if (branch.direct && branch.linkRegister) {
        out += std::string("        ") + (branch.conditional ? "if (tk_) " : "") + callText(branch.target) + "\n";
    } else if (branch.direct) {
        if (branch.conditional) {
            out += "        if (tk_) " + jumpText(branch.target) + "\n";
        } else {
            out += "        " + jumpText(branch.target) + "\n";
            continues = false;
        }
    } else if (branch.linkRegister) {
        out += "        ee::call(ctx, tg_);\n";
    } else if (returns) {
        out += "        return;\n";
        continues = false;
    } else if (dispatch_.empty()) {
        // With no jump-table candidates, an unknown register jump becomes a tail call.
        out += "        ee::call(ctx, tg_);\n        return;\n";
        continues = false;
    } else {
        // A jump table: to a place in this function, else a tail call.
        out += "        switch (tg_) {\n";
        for (uint32_t target : dispatch_) out += "        case " + hex(target) + ": goto " + label(target) + ";\n";
        out += "        default: ee::call(ctx, tg_); return;\n        }\n";
        continues = false;
    }
    out += "    }\n";
    return true;
}

// fallsThrough records whether the last block can run on; if it can, the function ends with a tail
// call to the code at end_.
bool FunctionWriter::write(std::string& text, std::string& error) {
    if (!findLabels(error)) return false;
    std::string out =
        "void " + functionIdentifier(function_) + "(ee::Context& ctx) {\n    KV_PROLOGUE(" + hex(start_) + ")\n";
    bool fallsThrough = true;
    for (uint32_t address = start_; address < end_; address += 4) {
        if (!ownBlock(address)) continue;
        if (labels_.count(address)) out += label(address) + ":\n";
        const uint32_t word = wordAt(image_, address);
        // Each block starts out as falling through, and branches and BREAK clear this.
        fallsThrough = true;
        if (const std::optional<BranchInfo> branch = decodeBranch(address, word)) {
            bool continues = false;
            if (!branchBlock(address, *branch, out, continues, error)) return false;
            fallsThrough = continues;
            // Execution goes on after the delay slot; when the slot has a block of its own, jump over it.
            if (continues && labels_.count(address + 4)) {
                // When the slot also has its own block, that block follows here. Jumping to
                // address + 8 keeps the slot from running twice; for example, a branch at 0x100
                // with a labelled slot emits goto L_108.
                out += address + 8 < end_ ? "    goto " + label(address + 8) + ";\n" : fallOut(address + 8);
                fallsThrough = false;
            }
        } else if (isSpecial(word, kSyscall)) {
            out += "    ee::syscall(ctx, " + hex(address) + ");\n";
        } else if (isSpecial(word, kBreak)) {
            out += "    ee::fault(ctx, " + hex(address) + ");\n";
            // BREAK ends the path, so no fall-out follows it.
            fallsThrough = false;
        } else {
            std::string statement;
            bool loads = false;
            if (!plainStatement(address, statement, loads, error)) return false;
            out += "    " + statement + "\n";
        }
    }
    if (fallsThrough) out += fallOut(end_);
    out += "}\n";
    // text is set only on success, and on failure error names the function and instruction.
    text = std::move(out);
    return true;
}

}  // namespace

// Characters that cannot appear in an identifier become '_'. An 'f' prefix is added when the name
// is empty or starts with a digit, and the address is appended. For example, "3d.init" at 0x1000
// becomes f3d_init_00001000, and the address keeps colliding names distinct.
std::string functionIdentifier(const MapFunction& function) {
    std::string name;
    for (char c : function.name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        name += keep ? c : '_';
    }
    char address[16];
    std::snprintf(address, sizeof address, "_%08x", function.address);
    return (name.empty() || (name[0] >= '0' && name[0] <= '9') ? "f" + name : name) + address;
}

// Any aligned word whose value is a word-aligned address inside the image counts as a code
// pointer, data included; the set sorts the values and removes duplicates.
void indexImage(ProfileImage& image, const std::vector<MapFunction>& functions) {
    image.entries.clear();
    for (const MapFunction& function : functions) image.entries[function.address] = functionIdentifier(function);
    std::set<uint32_t> pointers;
    // The end is computed in 64 bits so that an image reaching the top of the address space does
    // not wrap.
    const uint64_t end = uint64_t{image.address} + image.bytes.size();
    // A trailing partial word is skipped.
    for (size_t offset = 0; offset + 4 <= image.bytes.size(); offset += 4) {
        const uint32_t value = wordAt(image, image.address + static_cast<uint32_t>(offset));
        if (value % 4 == 0 && value >= image.address && value < end) pointers.insert(value);
    }
    image.codePointers.assign(pointers.begin(), pointers.end());
}

// image must already be indexed by indexImage, since entries and codePointers are read here.
bool translateFunction(const MapFunction& function, const ProfileImage& image, std::string& text, std::string& error) {
    return FunctionWriter(function, image).write(text, error);
}

// Returns declarations for the generated file: RAM size, the LWL/LWR tables, SWL/SWR merges, and a
// Lane frame that routes accesses beyond RAM to ee::hwRead and ee::hwWrite.
std::string statementVocabulary() {
    return R"(// The names the shared MIPS statement texts use: RAM size, the unaligned-access tables, stores, and the frame
// "f" through which a load or store beyond RAM reaches the runtime.
constexpr uint32_t IOPN_RAM = ee::kRamSize;
constexpr uint32_t kLwlMask[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0x00000000u};
constexpr uint32_t kLwlShift[4] = {24u, 16u, 8u, 0u};
constexpr uint32_t kLwrMask[4] = {0x00000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
constexpr uint32_t kLwrShift[4] = {0u, 8u, 16u, 24u};

inline uint32_t iopnSwl(uint32_t old, uint32_t value, uint32_t shift) {
    switch (shift) {
    case 0u: return (old & 0xFFFFFF00u) | (value >> 24u);
    case 1u: return (old & 0xFFFF0000u) | (value >> 16u);
    case 2u: return (old & 0xFF000000u) | (value >> 8u);
    default: return value;
    }
}

inline uint32_t iopnSwr(uint32_t old, uint32_t value, uint32_t shift) {
    switch (shift) {
    case 0u: return value;
    case 1u: return (old & 0x000000FFu) | (value << 8u);
    case 2u: return (old & 0x0000FFFFu) | (value << 16u);
    default: return (old & 0x00FFFFFFu) | (value << 24u);
    }
}

struct Lane {
    ee::Context* host;
    uint32_t (*hwRead)(void* host, uint32_t address, uint32_t size, uint32_t executed);
    void (*hwWrite)(void* host, uint32_t address, uint32_t size, uint32_t value, uint32_t executed);
    uint32_t executed;
    const void* undo;  // no store journal on the EE
    uint32_t undoCount, undoCapacity;
};

inline uint32_t laneRead(void* host, uint32_t address, uint32_t size, uint32_t) {
    return ee::hwRead(*static_cast<ee::Context*>(host), address, size);
}

inline void laneWrite(void* host, uint32_t address, uint32_t size, uint32_t value, uint32_t) {
    ee::hwWrite(*static_cast<ee::Context*>(host), address, size, value);
}

inline void iopnStore(Lane& f, uint32_t p, const void* value, uint32_t size) { std::memcpy(f.host->ram + p, value, size); }
)";
}

}  // namespace verdax::demo::kelvane
