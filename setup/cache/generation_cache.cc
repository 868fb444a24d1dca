/*
 * Decides whether a generated unit's output can be reused and, when it cannot, rebuilds it.
 * decideGeneration takes the cache key, picks a reason from the policy, the key and the record
 * check, and reports it in a timing stage. regenerate takes that decision and drops the record,
 * then refills the work folder through the step's generator. It mirrors the work folder into the
 * output, removes it, and publishes a new record under the decision's key only after taking the
 * key again. Both read the same unit paths and policy, so regenerate expects the decision made for
 * that unit and policy.
 */
#include "setup/cache/generation_cache.h"

#include "setup/cache/generation_record.h"

namespace verdax::setup {

namespace fs = std::filesystem;
using kelvane::timing::Session;
using kelvane::timing::Stage;

namespace {

constexpr const char* kCancelled = "cancelled";

// A step that sets no cancelled callback is never treated as cancelled.
bool isCancelled(const Regeneration& steps) { return steps.cancelled && steps.cancelled(); }

}  // namespace

void freshWorkFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

GenerationDecision decideGeneration(const GenerationUnit& unit, const GenerationPolicy& policy, Session* session,
                                    std::uint64_t parent) {
    Stage validation(session, "cache_validation", parent, unit.name);
    GenerationDecision decision;
    std::string keyError;
    // The key is taken only when reuse is on and the unit can have one; otherwise decision.key
    // stays empty and keyText shows "unavailable".
    if (policy.useCache && unit.keyUsable) decision.key = cacheKey(unit.inputs, unit.values, keyError);

    // The order sets the reason shown: disabled reuse and an explicit rebuild win even when a key
    // was taken, and only a taken key reaches the record check, which writes its own reason.
    if (!policy.useCache)
        decision.reason = "reuse disabled";
    else if (policy.rebuild)
        decision.reason = "explicit rebuild";
    else if (decision.key.empty())
        decision.reason = keyError.empty() ? unit.keyUnusable : keyError;
    else
        decision.reuse = cachedOutputs(unit.record, decision.key, unit.output, decision.reason);

    validation.counts["hit"] = decision.reuse ? 1 : 0;
    validation.fields["reason"] = decision.reason;
    validation.fields["input_key"] = decision.keyText();
    validation.finish("success");
    return decision;
}

bool regenerate(const GenerationUnit& unit, const GenerationDecision& decision, const GenerationPolicy& policy,
                const Regeneration& steps, Session* session, std::uint64_t parent, std::string& error) {
    if (policy.useCache) fs::remove(unit.record);

    fs::remove_all(unit.work);
    // Only the folder the generator writes into is created; a workOutput inside work brings work
    // with it as a parent.
    fs::create_directories(unit.workOutput.empty() ? unit.work : unit.workOutput);
    if (!steps.generate(error)) return false;

    {
        Stage mirror(session, steps.mirrorStage, parent, unit.name);
        if (!syncDirectory(unit.workOutput.empty() ? unit.work : unit.workOutput, unit.output, error, false,
                           steps.mirrored))
            return false;
        // With a cleanup stage of its own, the mirror stage ends here so the removal is timed
        // apart; otherwise the mirror stage is finished only after the removal, which it then
        // includes.
        if (!steps.cleanupStage.empty()) mirror.finish("success");
        // With no cleanup stage name this stage gets no session, leaving the removal inside the
        // mirror's time.
        Stage cleanup(steps.cleanupStage.empty() ? nullptr : session, steps.cleanupStage, parent, unit.name);
        fs::remove_all(unit.work);
        cleanup.finish("success");
        mirror.finish("success");
    }

    // Without a key nothing is published, and since the record was removed first, the next run
    // cannot reuse this output.
    if (policy.useCache && !decision.key.empty()) {
        Stage publish(session, "cache_publish", parent, unit.name);
        // Cancellation is checked here, before the key is taken again and the record written.
        if (isCancelled(steps)) {
            error = kCancelled;
            return false;
        }
        // The key was taken before generating. Taken again now, an equal key shows that the inputs did
        // not change while the generator read them, so the record claims what was really generated.
        std::string againError;
        if (cacheKey(unit.inputs, unit.values, againError) != decision.key) {
            error = steps.inputsChanged;
            return false;
        }
        if (!publishCachedOutputs(unit.record, decision.key, unit.output, error)) return false;
        publish.finish("success");
    }
    return true;
}

}  // namespace verdax::setup
