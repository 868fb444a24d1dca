// One pass over the translation profiles: prove a profile's output through its generation record, or
// run the recompiler on a private configuration, mirror what it wrote into place and record it.
#include <map>
#include <system_error>
#include <vector>

#include "setup/files/atomic_write.h"
#include "setup/files/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/cache/cache_key.h"
#include "setup/cache/generation_record.h"
#include "setup/layout/setup_options.h"
#include "setup/process/process.h"
#include "setup/files/sync_directory.h"
#include "setup/translate/codegen.h"

namespace verdax::setup {

namespace fs = std::filesystem;
using kelvane::timing::Session;
using kelvane::timing::Stage;

namespace {

constexpr const char* kCancelled = "cancelled";
constexpr const char* kUnavailable = "unavailable";

bool isSet(const std::atomic<bool>* flag) { return flag && flag->load(); }

// Relative folders are taken against the current folder: the recompiler runs in the release folder, so a
// relative path handed to it would name another place.
fs::path absoluteOrSame(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

struct ProfileRun {
    const TranslationProfile& profile;
    std::size_t index;
    fs::path root, base, logDir, translator;
    const std::vector<CacheInput>& translatorInputs;
    const std::string& translatorError;
    const std::string& identity;
    Session* session;
    const CodegenOptions& options;
    const ProfileCallback& onProfile;
};

void report(const CodegenOptions& options, const std::string& profile, const std::string& stage, std::uint64_t done,
            std::uint64_t total) {
    if (options.progress) options.progress(CodegenProgress{profile, stage, done, total});
}

bool runProfile(const ProfileRun& run, std::uint64_t parent, std::string& error) {
    const TranslationProfile& p = run.profile;
    const std::string name = p.name;
    const CodegenOptions& options = run.options;

    Stage profileStage(run.session, "profile", parent, name);
    if (isSet(options.cancel)) {
        error = kCancelled;
        return false;
    }

    Stage validation(run.session, "cache_validation", profileStage.id, name);
    report(options, name, "checking generated output", 0, 0);

    std::vector<CacheInput> inputs = run.translatorInputs;
    inputs.push_back({"disc", run.base / p.input, std::nullopt});
    inputs.push_back({"config", run.root / p.config, std::nullopt});
    inputs.push_back({"function-map", run.root / p.functionMap, std::nullopt});
    const std::map<std::string, std::string> values = {{"profile", name}};
    std::string key;
    std::string keyError;
    if (options.useCache && !run.translatorInputs.empty()) key = cacheKey(inputs, values, keyError);

    const fs::path record = run.base / "cache" / "generation" / (name + ".record");
    const fs::path output = run.base / p.output;
    bool reuse = false;
    std::string reason;
    if (!options.useCache) {
        reason = "reuse disabled";
    } else if (options.rebuild) {
        reason = "explicit rebuild";
    } else if (key.empty()) {
        reason = keyError.empty() ? run.translatorError : keyError;
    } else {
        reuse = cachedOutputs(record, key, output, reason);
    }

    validation.counts["hit"] = reuse ? 1 : 0;
    validation.fields["reason"] = reason;
    validation.fields["input_key"] = key.empty() ? kUnavailable : key;
    validation.finish("success");
    profileStage.fields["input_key"] = key.empty() ? kUnavailable : key;
    profileStage.fields["translator_sha256"] = run.identity.empty() ? kUnavailable : run.identity;

    if (run.onProfile && !run.onProfile(p.name, run.index, translationProfiles.size())) {
        error = kCancelled;
        return false;
    }

    if (reuse) {
        report(options, name, "verified cached output", 1, 1);
        profileStage.finish("cache_hit");
        return true;
    }

    report(options, name, "generation: " + reason, 0, 0);
    // From here on the output is being replaced: without its record the next run regenerates it.
    if (options.useCache) fs::remove(record);

    const fs::path work = run.base / "build-setup" / "codegen" / name;
    const fs::path workOutput = work / "output";
    const fs::path config = work / "config.toml";
    const fs::path log = run.logDir / (name + ".log");
    {
        Stage prepare(run.session, "profile_prepare", profileStage.id, name);
        if (isSet(options.cancel)) {
            error = kCancelled;
            return false;
        }
        fs::remove_all(work);
        fs::create_directories(workOutput);
        std::string text;
        if (!readWholeFile(run.root / p.config, text) || text.empty()) {
            error = std::string("missing recompiler configuration ") + p.config;
            return false;
        }
        const std::string rewritten =
            rewriteRecompConfig(text, run.base / p.input, run.root / p.functionMap, workOutput);
        if (!atomicWrite(config, rewritten, error)) return false;
        std::error_code ignored;
        fs::remove(log, ignored);
        prepare.finish("success");
    }

    ProcessResult child;
    {
        Stage translating(run.session, "translator_child", profileStage.id, name);
        std::vector<std::string> arguments = {slashText(config)};
        if (run.session) {
            arguments.insert(arguments.end(),
                             {"--timing-run", run.session->run, "--timing-profile", name, "--timing-identity",
                              run.identity.empty() ? kUnavailable : run.identity});
        }
        auto observer = [&](const std::string& line) {
            CodegenProgress progress;
            if (detail::parseProgressLine(name, line, progress) && options.progress) options.progress(progress);
            return !isSet(options.cancel);
        };
        child = runProcessObserved(run.translator, arguments, run.root, log, observer, options.cancel);
        if (child.started && child.exitCode == 0)
            translating.finish("success");
        else
            translating.finish(child.cancelled ? "cancelled" : "failed");
    }
    if (child.cancelled || isSet(options.cancel)) {
        error = kCancelled;
        return false;
    }
    if (!child.started) {
        error = child.error;
        return false;
    }
    if (child.exitCode != 0) {
        error = "the recompiler failed on " + name + " (exit " + std::to_string(child.exitCode) + "); see " + utf8(log);
        return false;
    }

    {
        Stage sync(run.session, "output_sync", profileStage.id, name);
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            report(options, name, "synchronizing output", done, total);
            return !isSet(options.cancel);
        };
        if (!syncDirectory(workOutput, output, error, false, progress)) return false;
        sync.finish("success");
    }
    {
        Stage cleanup(run.session, "profile_cleanup", profileStage.id, name);
        fs::remove_all(work);
        cleanup.finish("success");
    }

    if (options.useCache && !key.empty()) {
        Stage publish(run.session, "cache_publish", profileStage.id, name);
        if (isSet(options.cancel)) {
            error = kCancelled;
            return false;
        }
        // The key was taken before the translator ran. Taken again now, an equal key shows that the
        // inputs did not change while it read them, so the record claims what was really translated.
        std::string againError;
        if (cacheKey(inputs, values, againError) != key) {
            error = "translation inputs changed during generation";
            return false;
        }
        if (!publishCachedOutputs(record, key, output, error)) return false;
        publish.finish("success");
    }
    profileStage.finish("success");
    return true;
}

}  // namespace

bool generateCode(const fs::path& root, const fs::path& translator, const fs::path& logDir,
                  const ProfileCallback& onProfile, std::string& error, const fs::path& base, Session* session,
                  std::uint64_t parent, const CodegenOptions& options) {
    std::error_code ignored;
    fs::create_directories(logDir, ignored);
    const fs::path executable = absoluteOrSame(translator);
    const fs::path releaseRoot = absoluteOrSame(root);
    const fs::path playerBase = base.empty() ? releaseRoot : absoluteOrSame(base);

    std::string identity;
    if (session) {
        Stage stage(session, "translator_identity", parent);
        std::string digestError;
        identity = fileDigest(executable, digestError);
        stage.finish(identity.empty() ? "failed" : "success");
    }

    std::vector<CacheInput> inputs;
    std::string inputsError;
    if (options.useCache &&
        !translatorInputs(executable, releaseRoot, logDir / "producer.log", inputs, inputsError, options.cancel))
        inputs.clear();

    for (std::size_t i = 0; i < translationProfiles.size(); ++i) {
        const ProfileRun run{translationProfiles[i],
                             i,
                             releaseRoot,
                             playerBase,
                             logDir,
                             executable,
                             inputs,
                             inputsError,
                             identity,
                             session,
                             options,
                             onProfile};
        if (!runProfile(run, parent, error)) return false;
    }
    return true;
}

}  // namespace verdax::setup
