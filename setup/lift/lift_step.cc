/*
 * Runs the translation step for the VU units and the IOP modules. translateVu takes the lifter's
 * identity once (runtime inputs and producer), then handles vu1 and vu0 in that order through
 * liftUnit, and the IOP modules last. For each VU unit liftUnit builds a GenerationUnit of inputs
 * and values, asks decideGeneration whether the recorded output can be reused, and otherwise gives
 * regenerate callbacks that lift the disc executable into the work folder and report mirror
 * progress. The IOP modules are translated every time, written to the work folder and mirrored
 * into the generated folder. A cancel in the environment ends each stage with the error
 * "cancelled".
 */
#include "setup/lift/lift_step.h"
#include "setup/files/utf8_path.h"

#include <stdexcept>

#include "ioplift/iop_modules.h"
#include "setup/files/atomic_write.h"
#include "setup/cache/generation_cache.h"
#include "setup/files/sync_directory.h"
#include "setup/layout/data_folder.h"
#include "timing/timing.h"
#include "vu1lift/vu_images.h"

namespace verdax::setup {

namespace {

namespace fs = std::filesystem;
using kelvane::timing::Stage;

// A VU unit's name, the layout value its key records, and the points on the step's 0 to 1 progress
// scale where its checking and its mirroring report.
struct Unit {
    const char* name;
    const char* layout;
    double base;  // progress while checking and generating
    double sync;  // progress while mirroring
};

// vu1 reports at 0.0 and 0.4, vu0 at 0.5 and 0.9; the IOP modules follow at 0.95.
constexpr Unit kUnits[] = {
    {"vu1", "whole-segments-512KiB-1", 0.0, 0.4},
    {"vu0", "monolithic-1", 0.5, 0.9},
};

constexpr const char* kCancelled = "cancelled";

// What the key of a VU unit takes from the running lifter, the same for both units.
struct LifterIdentity {
    std::vector<CacheInput> runtimeInputs;
    std::string runtimeError;  // why the runtime's inputs are unknown
    std::string producer;
    bool usable = false;  // both known: a key can be taken
};

// Writes every file into the work folder in name order, checking the cancel flag before each.
bool writeFiles(const fs::path& folder, const std::map<std::string, std::string>& files,
                const StepEnvironment& environment, std::string& error) {
    // std::map iterates by key, which gives the name order; a failed write stops at that file with
    // atomicWrite's error.
    for (const auto& [name, text] : files) {
        if (environment.cancelled()) {
            error = kCancelled;
            return false;
        }
        if (!atomicWrite(folder / name, text, error)) return false;
    }
    return true;
}

// One VU unit: validated and reused, or generated, written, mirrored and published.
bool liftUnit(const Unit& unit, const SetupOptions& options, const StepEnvironment& environment,
              const LiftStepServices& services, const LifterIdentity& identity, std::string& error) {
    const std::string name = unit.name;
    const DataFolder data = dataFolder(options);
    // Both lifters read this executable from the installed expansion disc folder.
    const fs::path executable = data.installedGame() / "SLES_000.01";

    GenerationUnit generated;
    generated.name = name;
    generated.record = data.generationRecord(name);
    generated.output = data.generated() / name;
    generated.work = data.workFolder(name);
    // Inputs are the runtime inputs both units share, then each disc file the lifter reads, named
    // "disc/" plus its file name; vu0 asks for its own list.
    generated.inputs = identity.runtimeInputs;
    for (const fs::path& file : vu1lift::inputFiles(executable, name == "vu0"))
        generated.inputs.push_back({"disc/" + utf8(file.filename()), file, std::nullopt});
    generated.values = {
        {"producer", identity.producer}, {"unit", name}, {"layout", unit.layout}, {"static-timing", "all"}};
    generated.keyUsable = identity.usable;
    generated.keyUnusable = identity.runtimeError;
    const GenerationPolicy policy{options.useCache, options.rebuild};

    Stage unitStage(environment.session, name, environment.parent);
    environment.progress(unit.base, name + ": checking generated output");
    const GenerationDecision decision = decideGeneration(generated, policy, environment.session, unitStage.id);
    unitStage.fields["input_key"] = decision.keyText();
    unitStage.fields["producer"] = identity.producer;
    // A cancel during the check is honoured before anything is reused or generated.
    if (environment.cancelled()) {
        error = kCancelled;
        return false;
    }
    if (decision.reuse) {
        environment.log(name + ": " + decision.reason);
        unitStage.finish("cache_hit");
        return true;
    }

    // Rebuild set gives "explicit rebuild"; an empty key, "producer identity unavailable";
    // otherwise the decision's reason.
    const std::string why = options.rebuild ? "explicit rebuild"
        : !decision.key.empty()             ? decision.reason
                                            : "producer identity unavailable";
    environment.log(name + ": generating (" + why + ")");

    Regeneration steps;
    steps.generate = [&](std::string& error) {
        Stage generate(environment.session, name + "_generate", unitStage.id);
        const vu1lift::LiftLog status = [&](const std::string& line) {
            // The lifter is stopped from inside its log callback by an exception with the cancel
            // text.
            if (environment.cancelled()) throw std::runtime_error(kCancelled);
            environment.progress(unit.base, name + ": " + line);
            environment.log(line);
        };
        std::map<std::string, std::string> files;
        std::string source;
        // vu1 fills the file map itself; vu0 returns one source text, stored below as a single
        // file.
        const bool lifted = name == "vu1" ? services.generateVu1(executable, source, error, status, {}, &files)
                                          : services.generateVu0(executable, source, error, status, {});
        if (!lifted) return false;
        if (name == "vu0") files["verdax_vu0_lifted.cpp"] = std::move(source);
        generate.finish("success");
        return writeFiles(generated.work, files, environment, error);
    };
    // Mirror progress is shown at the unit's sync point; false, on a cancel, stops the mirror.
    steps.mirrored = [&](std::uint64_t done, std::uint64_t total) {
        environment.progress(unit.sync, name + ": synchronizing " + std::to_string(done) + "/" + std::to_string(total));
        return !environment.cancelled();
    };
    steps.cancelled = [&environment] { return environment.cancelled(); };
    steps.mirrorStage = name + "_write";
    steps.inputsChanged = "VU generation inputs changed";
    if (!regenerate(generated, decision, policy, steps, environment.session, unitStage.id, error)) return false;
    unitStage.finish("success");
    return true;
}

bool liftIopModules(const SetupOptions& options, const StepEnvironment& environment, std::string& error) {
    const DataFolder data = dataFolder(options);
    const fs::path work = data.workFolder("iop");
    Stage stage(environment.session, "iop", environment.parent);
    environment.progress(0.95, "iop: translating the IOP modules");
    std::map<std::string, std::string> files;
    if (!ioplift::generateIopModules(data.installedGame() / "MODULES", files, error,
                                     [&environment](const std::string& line) { environment.log("iop: " + line); }))
        return false;
    freshWorkFolder(work);
    if (!writeFiles(work, files, environment, error)) return false;
    // With keepSource false, a missing generated/iop folder gets the work folder renamed into it;
    // otherwise the files are mirrored over.
    if (!syncDirectory(work, data.generated() / "iop", error, false,
                       [&environment](std::uint64_t, std::uint64_t) { return !environment.cancelled(); }))
        return false;
    // After a rename nothing is left here, and remove_all on a missing path removes nothing.
    fs::remove_all(work);
    stage.finish("success");
    return true;
}

}  // namespace

bool translateVu(const SetupOptions& options, const StepEnvironment& environment, std::string& error,
                 const LiftStepServices& services) {
    LifterIdentity identity;
    const bool runtimeKnown = services.runtimeInputs(identity.runtimeInputs, identity.runtimeError);
    identity.producer = services.producerIdentity();
    // A key needs the runtime inputs and a producer text of exactly 64 characters; otherwise
    // keyUsable is false for both units.
    identity.usable = runtimeKnown && identity.producer.size() == 64;
    // The two VU units run one after the other: the VU lifter's mode is process-wide.
    for (const Unit& unit : kUnits)
        if (!liftUnit(unit, options, environment, services, identity, error)) return false;
    return liftIopModules(options, environment, error);
}

bool translateVu(const SetupOptions& options, const StepEnvironment& environment, std::string& error) {
    return translateVu(options, environment, error, LiftStepServices{});
}

}  // namespace verdax::setup
