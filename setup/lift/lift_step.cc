#include "setup/lift/lift_step.h"
#include "setup/files/utf8_path.h"

#include <stdexcept>

#include "ioplift/iop_modules.h"
#include "setup/files/atomic_write.h"
#include "setup/cache/generation_record.h"
#include "setup/files/sync_directory.h"
#include "timing/timing.h"
#include "vu1lift/vu_images.h"

namespace verdax::setup {

namespace {

namespace fs = std::filesystem;
using kelvane::timing::Stage;

struct Unit {
    const char* name;
    const char* layout;
    double base;  // progress while checking and generating
    double sync;  // progress while mirroring
};

constexpr Unit kUnits[] = {
    {"vu1", "whole-segments-512KiB-1", 0.0, 0.4},
    {"vu0", "monolithic-1", 0.5, 0.9},
};

constexpr const char* kCancelled = "cancelled";

// Empties a work folder; a file-system failure is thrown and ends the step.
void freshFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// Writes every file into the work folder in name order, checking the cancel flag before each.
bool writeFiles(const fs::path& folder, const std::map<std::string, std::string>& files, StepContext& context,
                std::string& error) {
    for (const auto& [name, text] : files) {
        if (context.cancelled()) {
            error = kCancelled;
            return false;
        }
        if (!atomicWrite(folder / name, text, error)) return false;
    }
    return true;
}

// One VU unit: validated and reused, or generated, written, mirrored and published.
bool liftUnit(const Unit& unit, const SetupOptions& options, StepContext& context, const LiftStepServices& services,
              const std::vector<CacheInput>& runtimeInputs, const std::string& runtimeError, bool identityUsable,
              const std::string& producer, std::string& error) {
    const std::string name = unit.name;
    const fs::path base = options.dataDir.empty() ? options.root : options.dataDir;
    const fs::path executable = base / "game" / "verdax" / "SLES_000.01";
    const fs::path record = base / "cache" / "generation" / (name + ".record");
    const fs::path output = base / "recomp" / "verdax" / name;
    const fs::path work = base / "build-setup" / name;

    Stage unitStage(context.timing(), name, context.timingParent());
    Stage validation(context.timing(), "cache_validation", unitStage.id, name);
    context.progress(unit.base, name + ": checking generated output");

    std::vector<CacheInput> inputs = runtimeInputs;
    for (const fs::path& file : vu1lift::inputFiles(executable, name == "vu0"))
        inputs.push_back({"disc/" + utf8(file.filename()), file, std::nullopt});
    const std::map<std::string, std::string> values = {
        {"producer", producer}, {"unit", name}, {"layout", unit.layout}, {"static-timing", "all"}};
    std::string key, keyError;
    if (options.useCache && identityUsable) key = cacheKey(inputs, values, keyError);

    bool reuse = false;
    std::string reason;
    if (!options.useCache)
        reason = "reuse disabled";
    else if (options.rebuild)
        reason = "explicit rebuild";
    else if (key.empty())
        reason = keyError.empty() ? runtimeError : keyError;
    else
        reuse = cachedOutputs(record, key, output, reason);
    const std::string keyText = key.empty() ? "unavailable" : key;
    validation.counts["hit"] = reuse ? 1 : 0;
    validation.fields["reason"] = reason;
    validation.fields["input_key"] = keyText;
    validation.finish("success");
    unitStage.fields["input_key"] = keyText;
    unitStage.fields["producer"] = producer;
    if (context.cancelled()) {
        error = kCancelled;
        return false;
    }
    if (reuse) {
        context.log(name + ": " + reason);
        unitStage.finish("cache_hit");
        return true;
    }

    // From here the record would describe output that is being replaced.
    if (options.useCache) fs::remove(record);
    const std::string why = options.rebuild ? "explicit rebuild"
        : !key.empty()                      ? reason
                                            : "producer identity unavailable";
    context.log(name + ": generating (" + why + ")");

    Stage generate(context.timing(), name + "_generate", unitStage.id);
    const vu1lift::LiftLog status = [&](const std::string& line) {
        if (context.cancelled()) throw std::runtime_error(kCancelled);
        context.progress(unit.base, name + ": " + line);
        context.log(line);
    };
    std::map<std::string, std::string> files;
    std::string source;
    const bool lifted = name == "vu1" ? services.generateVu1(executable, source, error, status, {}, &files)
                                      : services.generateVu0(executable, source, error, status, {});
    if (!lifted) return false;
    if (name == "vu0") files["verdax_vu0_lifted.cpp"] = std::move(source);
    generate.finish("success");

    freshFolder(work);
    Stage write(context.timing(), name + "_write", unitStage.id);
    if (!writeFiles(work, files, context, error)) return false;
    const SyncProgress mirrored = [&](std::uint64_t done, std::uint64_t total) {
        context.progress(unit.sync, name + ": synchronizing " + std::to_string(done) + "/" + std::to_string(total));
        return !context.cancelled();
    };
    if (!syncDirectory(work, output, error, false, mirrored)) return false;
    fs::remove_all(work);
    write.finish("success");

    if (options.useCache && !key.empty()) {
        Stage publish(context.timing(), "cache_publish", unitStage.id, name);
        std::string againError;
        if (cacheKey(inputs, values, againError) != key) {
            error = "VU generation inputs changed";
            return false;
        }
        if (context.cancelled()) {
            error = kCancelled;
            return false;
        }
        if (!publishCachedOutputs(record, key, output, error)) return false;
        publish.finish("success");
    }
    unitStage.finish("success");
    return true;
}

bool liftIopModules(const SetupOptions& options, StepContext& context, std::string& error) {
    const fs::path base = options.dataDir.empty() ? options.root : options.dataDir;
    const fs::path work = base / "build-setup" / "iop";
    Stage stage(context.timing(), "iop", context.timingParent());
    context.progress(0.95, "iop: translating the IOP modules");
    std::map<std::string, std::string> files;
    if (!ioplift::generateIopModules(base / "game" / "verdax" / "MODULES", files, error,
                                     [&context](const std::string& line) { context.log("iop: " + line); }))
        return false;
    freshFolder(work);
    if (!writeFiles(work, files, context, error)) return false;
    if (!syncDirectory(work, base / "recomp" / "verdax" / "iop", error, false,
                       [&context](std::uint64_t, std::uint64_t) { return !context.cancelled(); }))
        return false;
    fs::remove_all(work);
    stage.finish("success");
    return true;
}

}  // namespace

bool translateVu(const SetupOptions& options, StepContext& context, std::string& error,
                 const LiftStepServices& services) {
    std::vector<CacheInput> runtimeInputs;
    std::string runtimeError;
    const bool runtimeKnown = services.runtimeInputs(runtimeInputs, runtimeError);
    const std::string producer = services.producerIdentity();
    const bool identityUsable = runtimeKnown && producer.size() == 64;
    // The two VU units run one after the other: the VU lifter's mode is process-wide.
    for (const Unit& unit : kUnits)
        if (!liftUnit(unit, options, context, services, runtimeInputs, runtimeError, identityUsable, producer, error))
            return false;
    return liftIopModules(options, context, error);
}

bool translateVu(const SetupOptions& options, StepContext& context, std::string& error) {
    return translateVu(options, context, error, LiftStepServices{});
}

}  // namespace verdax::setup
