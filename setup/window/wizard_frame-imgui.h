#pragma once

#include "setup/window/wizard.h"
#include "setup/window/wizard_window-glfw.h"

namespace verdax::setup::detail {

// One frame of the wizard inside an ImGui frame of `window`: notes a finished run (closing the
// window when the run says so), takes the dropped files and draws the form or the run's progress.
void drawWizardFrame(Wizard& wizard, ImGuiWindow& window);

}  // namespace verdax::setup::detail
