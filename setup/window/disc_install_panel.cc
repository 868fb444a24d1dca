/*
 * Backs the install panel's decisions. The panel holds one disc to install, a path field checked
 * against the disc table, and at most one SetupRun. Status queries read the run and fall back to a
 * blank status when there is none. install builds install-only options for the chosen image and
 * that single disc, replaces any earlier run and starts the new one; cancel only raises the run's
 * flag.
 */
#include "setup/window/disc_install_panel.h"

#include "setup/layout/data_folder.h"
#include "setup/steps/setup_steps.h"

#include "setup/files/utf8_path.h"

#include <cstring>

namespace verdax::setup {

DiscInstallPanel::DiscInstallPanel(std::filesystem::path folder, const DiscSpec* disc, RunEffects& effects) {
    state_.folder = std::move(folder);
    state_.disc = disc;
    state_.effects = &effects;
    // A null disc leaves the label empty, and imageRight then stays false, so Install is never
    // enabled.
    state_.field.label = disc ? disc->title : "";
}

// The run cancels and joins on destruction.
DiscInstallPanel::~DiscInstallPanel() = default;

SetupStatus DiscInstallPanel::status() const { return state_.run ? state_.run->status() : SetupStatus{}; }

bool DiscInstallPanel::running() const { return state_.run && state_.run->status().running; }

void DiscInstallPanel::dropped(const std::filesystem::path& path) {
    if (running()) return;
    state_.field.assign(utf8(path));
}

bool DiscInstallPanel::succeeded() const { return state_.run && state_.run->status().succeeded; }

std::string DiscInstallPanel::readyText() const {
    return std::string(state_.disc ? state_.disc->title : "") + " is ready.";
}

bool DiscInstallPanel::imageRight() const {
    const DiscField& field = state_.field;
    // Titles are compared rather than pointers, so the match need not be the very DiscSpec this
    // panel holds.
    return state_.disc && field.match && std::strcmp(field.match->title, state_.disc->title) == 0;
}

ToneText DiscInstallPanel::verdict() const {
    const DiscField& field = state_.field;
    if (field.status.empty()) return {};
    if (imageRight()) return {"OK: " + field.status, Tone::Green};
    if (field.match)
        return {"This is " + field.status + ", not " + std::string(state_.disc ? state_.disc->title : "") + ".",
                Tone::Red};
    return {"Not usable: " + field.status, Tone::Red};
}

bool DiscInstallPanel::installEnabled() const { return !running() && imageRight(); }

ToneText DiscInstallPanel::outcome() const {
    SetupStatus now = status();
    if (now.failed) return {now.error, Tone::Red};
    if (now.cancelled) return {"Cancelled.", Tone::Normal};
    return {};
}

void DiscInstallPanel::install() {
    if (!installEnabled()) return;
    SetupOptions options;
    options.layout.root = state_.folder;
    options.logDir = DataFolder{state_.folder}.logs();
    options.iso = fromUtf8(state_.field.text());
    // A one-element span over the panel's disc, so that DiscSpec must stay alive for as long as
    // the run.
    options.discs = std::span(state_.disc, 1);
    options.installOnly = true;
    // The old run is reset before the new one is built, so the two never exist at the same time.
    state_.run.reset();
    state_.run = std::make_unique<SetupRun>(std::move(options), defaultSetupSteps(), *state_.effects);
    state_.run->start();
}

void DiscInstallPanel::cancel() {
    // Only raises the flag; without a run, nothing happens.
    if (state_.run) state_.run->cancel = true;
}

}  // namespace verdax::setup
