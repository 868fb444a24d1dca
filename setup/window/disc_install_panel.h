#pragma once

#include <filesystem>
#include <memory>

#include "setup/run/run_effects.h"
#include "setup/window/wizard.h"

namespace verdax::setup {

// A panel that installs the files of one disc into a folder, for a host that owns a window and an
// ImGui frame: the host calls draw() once per frame and forwards dropped files to dropped().
class DiscInstallPanel {
public:
    // The panel's runs reach discs and files through `effects`, which must outlive the panel.
    DiscInstallPanel(std::filesystem::path folder, const DiscSpec* disc, RunEffects& effects = realRunEffects());
    ~DiscInstallPanel();
    DiscInstallPanel(const DiscInstallPanel&) = delete;
    DiscInstallPanel& operator=(const DiscInstallPanel&) = delete;

    bool running() const;
    // Ignored while an install runs.
    void dropped(const std::filesystem::path& path);
    // Draws the panel (window code only); true in every frame once the install has succeeded.
    bool draw();

    // ---- Decisions of one frame ----
    const DiscField& field() const { return state_.field; }
    DiscField& field() { return state_.field; }
    bool succeeded() const;
    std::string readyText() const;
    // The field's match is the disc this panel installs.
    bool imageRight() const;
    // "OK: ...", "This is ..., not ...." or "Not usable: ..."; empty while the field says nothing.
    ToneText verdict() const;
    bool installEnabled() const;
    // The outcome of the last finished run: its error, "Cancelled." or nothing.
    ToneText outcome() const;
    // Starts an install-only run of the field's image (replacing an earlier run).
    void install();
    void cancel();
    // The run's status, or a blank one when there is no run.
    SetupStatus status() const;

private:
    struct State {
        std::filesystem::path folder;
        const DiscSpec* disc = nullptr;
        DiscField field;
        RunEffects* effects = nullptr;
        std::unique_ptr<SetupRun> run;
    };
    State state_;
};

}  // namespace verdax::setup
