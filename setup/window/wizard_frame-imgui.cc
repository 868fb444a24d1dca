/*
 * Draws the setup wizard with Dear ImGui once per frame and runs the window's frame loop.
 * drawWizardFrame takes one snapshot of the run first, applies a finished run and the dropped
 * files, and only then draws, so every widget of a frame sees the same status. Below the header
 * and the two disc rows it shows either the start button or the run's progress, outcome, buttons
 * and log. showWizard opens the window, loops frames until it is closed, and destroys the run
 * before the window goes away. tryWizardWindow builds a fresh Wizard from the config and reports
 * its result.
 */
#include <cstdio>
#include <cstdlib>

#include "setup/window/wizard_frame-imgui.h"
#include "setup/window/wizard_widgets-imgui.h"

namespace verdax::setup {

using detail::toneText;

void Wizard::discRow(DiscField& field, bool busy) {
    ImGui::TextUnformatted(field.label.c_str());
    // Both rows use the same widget ids ("##path", the buttons), so the label scopes them. Two
    // fields with the same label would clash.
    ImGui::PushID(field.label.c_str());
    if (showsPathInput(field)) {
        // Only the typed path is locked while a run is busy. Browse is passed `false` and stays
        // enabled.
        detail::discPathInput(field, "##path", field.label, busy, false);
        if (showsKeepInstalled(field, busy)) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Keep the installed files")) keepInstalledFiles(field);
        }
        toneText(fieldVerdict(field));
    } else {
        toneText({installedText(), Tone::Green});
        if (!busy) {
            ImGui::SameLine();
            // Only sets the flag; from the next frame, showsPathInput decides what the row shows.
            if (ImGui::SmallButton("Use another image...")) field.useAnother = true;
        }
    }
    ImGui::PopID();
    ImGui::Spacing();
}

namespace detail {

void drawWizardFrame(Wizard& wizard, ImGuiWindow& window) {
    // Taken once so that closing, the disc rows and the run view of this frame agree on one
    // status.
    FrameView view = frameView(wizard);
    if (closeAfterSuccess(wizard, view)) window.requestClose();
    // Applied before the rows are drawn, so a dropped image shows in its field in the same frame.
    dropFiles(wizard, window.takeDropped());

    const ImGuiIO& io = ImGui::GetIO();
    // The ImGui window covers the whole display and follows its size, so resizing the desktop
    // window resizes the form.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("setup", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    bool busy = view.busy();

    ImGui::TextUnformatted(headerText(wizard));
    toneText({introText(), Tone::Muted}, true);
    ImGui::Separator();
    ImGui::Spacing();

    toneText({problemText(wizard), Tone::Red}, true);
    if (showInstalledNote(wizard, view)) {
        ImGui::TextWrapped("%s", installedNoteText());
        ImGui::Spacing();
    }

    wizard.discRow(wizard.expansion, busy);
    wizard.discRow(wizard.base, busy);

    if (!view.hasRun) {
        ImGui::BeginDisabled(!startEnabled(wizard));
        if (ImGui::Button(startLabel(wizard), ImVec2(140, 0))) startRun(wizard);
        ImGui::EndDisabled();
        ImGui::SameLine();
        toneText({startHint(wizard), Tone::Muted});
    } else {
        const SetupStatus& status = view.status;
        ImGui::Separator();
        toneText(stepLine(status));
        // A width of -FLT_MIN stretches the bar to the right edge of the window.
        ImGui::ProgressBar(progressFraction(status), ImVec2(-FLT_MIN, 28), progressOverlay(status).c_str());
        if (showStatusMessage(status)) toneText({status.message, Tone::Muted});
        toneText({elapsedText(status), Tone::Muted});
        if (busy) {
            ImGui::TextUnformatted(runningForText(wizard, std::chrono::steady_clock::now()).c_str());
            if (ImGui::Button("Cancel", ImVec2(140, 0))) cancelRun(wizard);
        } else {
            if (status.succeeded) {
                toneText({readyText(wizard), Tone::Green});
                if (ImGui::Button("Play", ImVec2(140, 0))) playGame(wizard, status);
            } else {
                toneText(outcomeText(status));
                if (ImGui::Button("Try again", ImVec2(140, 0))) tryAgain(wizard);
            }
            ImGui::SameLine();
            if (ImGui::Button("Open the log folder", ImVec2(180, 0))) openLogFolder(wizard);
        }
        // toneText draws nothing for an empty string, so the line only appears after a failed
        // launch.
        toneText({wizard.launchError, Tone::Red});
        ImGui::Spacing();
        ImGui::BeginChild("log", ImVec2(0, 0), true);
        for (const std::string& line : status.log) ImGui::TextUnformatted(line.c_str());
        // Keeps the newest log line in view while the run is going; once it ends, the player can
        // scroll back freely.
        if (busy) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
    }
    ImGui::End();
}

}  // namespace detail

bool showWizard(Wizard& wizard, std::string& error) {
    const char* shot = std::getenv("VERDAX_WIZARD_SHOT");
    // An unset variable leaves the path empty, which disables the screenshot.
    std::string shotPath = shot ? shot : "";
    detail::ImGuiWindow window;
    detail::WindowSettings settings;
    settings.title = "VERDAX setup";
    if (!window.open(settings, error)) return false;
    int frames = 0;
    while (window.beginFrame()) {
        detail::drawWizardFrame(wizard, window);
        ++frames;
        std::string shotError;
        // Only the 30th frame is saved, about a second in at the default 30 frames per second,
        // once the layout has settled.
        bool shootNow = frames == 30 && !shotPath.empty();
        // A failed screenshot is only reported on stderr; the window keeps running.
        if (!window.endFrame(shootNow ? shotPath : std::string(), shotError))
            std::fprintf(stderr, "verdax_setup: %s\n", shotError.c_str());
    }
    // Cancels a running run and waits for its step to notice, while the window is still up.
    wizard.run.reset();
    window.close();
    return true;
}

bool tryWizardWindow(const WizardConfig& config, bool& succeeded, std::string& error) {
    Wizard wizard(config);
    // On failure `succeeded` is left untouched, so the caller can fall back to the console.
    if (!showWizard(wizard, error)) return false;
    succeeded = wizard.result;
    return true;
}

}  // namespace verdax::setup
