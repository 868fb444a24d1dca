#pragma once

#include <imgui.h>

#include "setup/files/utf8_path.h"
#include "setup/window/wizard.h"

// Widgets the wizard and the disc install panel draw alike.
namespace verdax::setup::detail {

inline const ImVec4 green{0.45f, 0.85f, 0.45f, 1.0f};
inline const ImVec4 red{1.0f, 0.45f, 0.4f, 1.0f};

inline void toneText(const ToneText& line, bool wrapped = false) {
    if (line.text.empty()) return;
    bool coloured = line.tone != Tone::Normal;
    if (coloured) {
        const ImVec4& colour = line.tone == Tone::Green ? green
            : line.tone == Tone::Red                    ? red
                                                        : ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
    }
    if (wrapped)
        ImGui::TextWrapped("%s", line.text.c_str());
    else
        ImGui::TextUnformatted(line.text.c_str());
    if (coloured) ImGui::PopStyleColor();
}

// The path input of a disc field (disabled while `inputBusy`) and its "Browse..." button (disabled
// while `browseBusy`, and without a file dialog); the field is identified again after every change.
inline void discPathInput(DiscField& field, const char* id, const std::string& dialogTitle, bool inputBusy,
                          bool browseBusy) {
    ImGui::BeginDisabled(inputBusy);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 110);
    bool changed = ImGui::InputText(id, field.path.data(), field.path.size());
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) field.recheck();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(browseBusy || !fileDialogAvailable());
    if (ImGui::Button("Browse...", ImVec2(100, 0))) {
        std::filesystem::path chosen = pickDiscImage(dialogTitle);
        if (!chosen.empty()) field.assign(utf8(chosen));
    }
    ImGui::EndDisabled();
}

}  // namespace verdax::setup::detail
