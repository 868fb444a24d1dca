// One pass over the translation profiles: prove a profile's output through its generation record, or
// run the recompiler on a private configuration, mirror what it wrote into place and record it.
#include <system_error>
#include <vector>

#include "setup/files/atomic_write.h"
#include "fileio/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/cache/cache_key.h"
#include "setup/cache/generation_cache.h"
#include "setup/layout/data_folder.h"
#include "setup/process/process.h"
#include "setup/translate/codegen.h"

namespace verdax::setup {

namespace fs = std::filesystem;
using kelvane::timing::Session;
using kelvane::timing::Stage;

namespace {

// Set as `error` whenever a stop comes from the environment's cancel check, from onProfile or from
// the child process.
constexpr const char* kCancelled = "cancelled";
// Recorded as the recompiler's identity when no digest was taken or the digest came back empty.
constexpr const char* kUnavailable = "unavailable";

// Relative folders are taken against the current folder: the recompiler runs in the release folder, so a
// relative path handed to it would name another place.
fs::path absoluteOrSame(const fs::path& path) {
    // The non-throwing overload is used; when it fails, the given path is returned unchanged.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

// One profile's translation. The release folder, the player base folder and the recompiler are absolute
// (above); the rest of the step's environment is used as it came.
struct ProfileRun {
    // These are references, not copies: each ProfileRun lives only for one runProfile call inside
    // generateCode's loop, while the inputs, error text, identity, environment and options it
    // points at outlive it.
    const TranslationProfile& profile;
    // Position in translationProfiles, passed to onProfile so the step's progress can pick this
    // profile's weight.
    std::size_t index;
    fs::path root, base, translator;
    // Empty when the cache is off or the recompiler's inputs could not be gathered; the unit's key
    // is then flagged unusable.
    const std::vector<CacheInput>& translatorInputs;
    const std::string& translatorError;
    const std::string& identity;
    const StepEnvironment& environment;
    const CodegenOptions& options;
};

// A report goes out only when the options carry a progress callback; done and total of 0 show no
// count.
void report(const CodegenOptions& options, const std::string& profile, const std::string& stage, std::uint64_t done,
            std::uint64_t total) {
    if (options.progress) options.progress(CodegenProgress{profile, stage, done, total});
}

// Either reuses a profile's existing output or regenerates it; returns false with `error` set on
// cancellation or failure, which ends generateCode's loop.
bool runProfile(const ProfileRun& run, std::uint64_t parent, std::string& error) {
    const TranslationProfile& p = run.profile;
    const std::string name = p.name;
    const CodegenOptions& options = run.options;
    const StepEnvironment& environment = run.environment;

    // This stage's id is the parent of every stage and decision opened below for the profile.
    Stage profileStage(environment.session, "profile", parent, name);
    if (environment.cancelled()) {
        error = kCancelled;
        return false;
    }

    // The recompiler's own inputs plus the disc file under the player base and the configuration
    // and function map under the release folder are what decideGeneration is given for this
    // profile.
    GenerationUnit unit;
    unit.name = name;
    const DataFolder data{run.base};
    unit.record = data.generationRecord(name);
    unit.output = run.base / p.output;
    unit.work = data.workFolder("codegen") / name;
    unit.workOutput = unit.work / "output";
    unit.inputs = run.translatorInputs;
    unit.inputs.push_back({"disc", run.base / p.input, std::nullopt});
    unit.inputs.push_back({"config", run.root / p.config, std::nullopt});
    unit.inputs.push_back({"function-map", run.root / p.functionMap, std::nullopt});
    unit.values = {{"profile", name}};
    // Without the recompiler's inputs the key is flagged unusable, and translatorError travels
    // with it as the reason.
    unit.keyUsable = !run.translatorInputs.empty();
    unit.keyUnusable = run.translatorError;
    const GenerationPolicy policy{options.useCache, options.rebuild};

    report(options, name, "checking generated output", 0, 0);
    const GenerationDecision decision = decideGeneration(unit, policy, environment.session, profileStage.id);
    // The key and identity are recorded before onProfile runs, so a profile cancelled there still
    // shows them.
    profileStage.fields["input_key"] = decision.keyText();
    profileStage.fields["translator_sha256"] = run.identity.empty() ? kUnavailable : run.identity;

    // onProfile runs after the decision but before reuse or regeneration, so the step's progress
    // enters every profile, reused or not; a false answer counts as cancellation.
    if (options.onProfile && !options.onProfile(p.name, run.index, translationProfiles.size())) {
        error = kCancelled;
        return false;
    }

    // A reused profile reports 1/1 under the stage text that TranslationProgress treats as a
    // finished profile.
    if (decision.reuse) {
        report(options, name, "verified cached output", 1, 1);
        profileStage.finish("cache_hit");
        return true;
    }

    report(options, name, "generation: " + decision.reason, 0, 0);
    const fs::path config = unit.work / "config.toml";
    const fs::path log = environment.logs / (name + ".log");

    // These lambdas capture this call's locals by reference, so they are valid only until
    // runProfile returns.
    Regeneration steps;
    steps.generate = [&](std::string& error) {
        {
            Stage prepare(environment.session, "profile_prepare", profileStage.id, name);
            if (environment.cancelled()) {
                error = kCancelled;
                return false;
            }
            std::string text;
            // An empty configuration is treated as missing, since rewriting it would produce a
            // file with none of the three keys.
            if (!readWholeFile(run.root / p.config, text) || text.empty()) {
                error = std::string("missing recompiler configuration ") + p.config;
                return false;
            }
            // The private copy points input, function map and output at the player's disc file,
            // the release's map and the per-profile work output.
            const std::string rewritten =
                rewriteRecompConfig(text, run.base / p.input, run.root / p.functionMap, unit.workOutput);
            if (!atomicWrite(config, rewritten, error)) return false;
            std::error_code ignored;
            // The previous log is removed first; a failure to remove it is ignored.
            fs::remove(log, ignored);
            prepare.finish("success");
        }

        ProcessResult child;
        {
            Stage translating(environment.session, "translator_child", profileStage.id, name);
            // The configuration is the only positional argument; timing flags follow only when a
            // session is recording and carry the same identity text as the profile stage.
            std::vector<std::string> arguments = {slashText(config)};
            if (environment.session) {
                const std::string identity = run.identity.empty() ? kUnavailable : run.identity;
                arguments.insert(arguments.end(), {"--timing-run", environment.session->run, "--timing-profile", name,
                                                   "--timing-identity", identity});
            }
            // Each line that parses as a progress line is forwarded; the observer answers false
            // once the environment is cancelled.
            auto observer = [&](const std::string& line) {
                CodegenProgress progress;
                if (detail::parseProgressLine(name, line, progress) && options.progress) options.progress(progress);
                return !environment.cancelled();
            };
            child = runProcessObserved(run.translator, arguments, run.root, log, observer, environment.cancel);
            if (child.started && child.exitCode == 0)
                translating.finish("success");
            else
                translating.finish(child.cancelled ? "cancelled" : "failed");
        }
        // Cancellation is checked before the start and exit results, so a child stopped by a
        // cancel is reported as cancelled rather than as a failed exit.
        if (child.cancelled || environment.cancelled()) {
            error = kCancelled;
            return false;
        }
        if (!child.started) {
            error = child.error;
            return false;
        }
        // For example, exit 3 on ovl01 gives "the recompiler failed on ovl01 (exit 3); see
        // <logs>/ovl01.log".
        if (child.exitCode != 0) {
            error =
                "the recompiler failed on " + name + " (exit " + std::to_string(child.exitCode) + "); see " + utf8(log);
            return false;
        }
        return true;
    };
    // Mirroring counts go out under "synchronizing output", which TranslationProgress shows in its
    // message but does not add to the fraction.
    steps.mirrored = [&](std::uint64_t done, std::uint64_t total) {
        report(options, name, "synchronizing output", done, total);
        return !environment.cancelled();
    };
    steps.cancelled = [&] { return environment.cancelled(); };
    steps.mirrorStage = "output_sync";
    steps.cleanupStage = "profile_cleanup";
    steps.inputsChanged = "translation inputs changed during generation";
    if (!regenerate(unit, decision, policy, steps, environment.session, profileStage.id, error)) return false;
    profileStage.finish("success");
    return true;
}

}  // namespace

// Runs the profiles in table order and returns at the first one that fails or is cancelled, so
// later profiles are not run.
bool generateCode(const fs::path& base, const CodegenOptions& options, const StepEnvironment& environment,
                  std::string& error) {
    const fs::path& logDir = environment.logs;
    Session* session = environment.session;
    std::error_code ignored;
    // The log folder is created up front; a failure to create it is ignored here.
    fs::create_directories(logDir, ignored);
    const fs::path executable = absoluteOrSame(environment.release.recompiler);
    const fs::path releaseRoot = absoluteOrSame(environment.release.root);
    // An empty base means the player's files live in the release folder itself.
    const fs::path playerBase = base.empty() ? releaseRoot : absoluteOrSame(base);

    std::string identity;
    // The recompiler's digest is taken only when a session records timing; otherwise identity
    // stays empty and is shown as unavailable.
    if (session) {
        Stage stage(session, "translator_identity", environment.parent);
        std::string digestError;
        identity = fileDigest(executable, digestError);
        stage.finish(identity.empty() ? "failed" : "success");
    }

    std::vector<CacheInput> inputs;
    std::string inputsError;
    // With the cache off, or when gathering fails, `inputs` stays empty, which flags every
    // profile's key unusable; inputsError holds the reason only in the second case.
    if (options.useCache &&
        !translatorInputs(executable, releaseRoot, logDir / "producer.log", inputs, inputsError, environment.cancel))
        inputs.clear();

    for (std::size_t i = 0; i < translationProfiles.size(); ++i) {
        const ProfileRun run{
            translationProfiles[i], i, releaseRoot, playerBase, executable, inputs, inputsError, identity, environment,
            options};
        if (!runProfile(run, environment.parent, error)) return false;
    }
    return true;
}

}  // namespace verdax::setup
