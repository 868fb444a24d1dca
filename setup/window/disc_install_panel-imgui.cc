/*
 * Draws the disc install panel each frame from the current run's status. Once the install has
 * succeeded, the panel shows only a green ready line and returns true. Otherwise it shows the path
 * field and its verdict, then either a progress bar with Cancel while a run is busy, or the last
 * outcome and an Install button that is enabled only for the right disc.
 */
#include "setup/window/disc_install_panel.h"
#include "setup/window/wizard_widgets-imgui.h"

namespace verdax::setup {

bool DiscInstallPanel::draw() {
    SetupStatus now = status();
    if (now.succeeded) {
        detail::toneText({readyText(), Tone::Green});
        return true;
    }
    detail::toneText({"Choose your own disc image (.iso). Its files are checked and copied once. "
                      "You can also drop the image on the game window.",
                      Tone::Muted},
                     true);
    bool busy = now.running;
    detail::discPathInput(state_.field, "##disc", state_.field.label, busy, busy);
    detail::toneText(verdict());
    if (busy) {
        ImGui::ProgressBar(progressFraction(now), ImVec2(-FLT_MIN, 0), now.message.c_str());
        if (ImGui::Button("Cancel", ImVec2(120, 0))) cancel();
    } else {
        detail::toneText(outcome());
        ImGui::BeginDisabled(!installEnabled());
        if (ImGui::Button("Install", ImVec2(120, 0))) install();
        ImGui::EndDisabled();
    }
    return false;
}

}  // namespace verdax::setup
