#pragma once

// The lifted functions compiled into the test program: each generated part registers its functions here.
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/ps2_vu1_lift.h"

struct CorpusEntry {
    const char* name;
    void (*fn)(vl::Run&);
    bool vu0;
};

inline std::vector<CorpusEntry>& corpusEntries() {
    static std::vector<CorpusEntry> entries;
    return entries;
}

struct CorpusPart {
    CorpusPart(const CorpusEntry* entries, std::size_t count) {
        corpusEntries().insert(corpusEntries().end(), entries, entries + count);
    }
};

inline const CorpusEntry* findCorpusEntry(const std::string& name) {
    for (const auto& entry : corpusEntries())
        if (name == entry.name) return &entry;
    return nullptr;
}
