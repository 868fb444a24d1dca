#pragma once

#include <memory>
#include <string>
#include <vector>

namespace verdax::setup::detail {

struct WindowSettings {
    std::string title;
    int width = 820;
    int height = 600;
    int minWidth = 640;
    int minHeight = 480;
    int framesPerSecond = 30;
};

struct WindowState;

// One desktop window with a Dear ImGui frame in it (GLFW, OpenGL 3.3 core, dark style, no
// settings file). Frames are paced by the program itself: vsync is only a hint and virtual X
// servers ignore it, which would otherwise spin a core.
//
//   while (window.beginFrame()) { ...ImGui calls...; window.endFrame(shot, error); }
class ImGuiWindow {
public:
    ImGuiWindow();
    ~ImGuiWindow();
    ImGuiWindow(const ImGuiWindow&) = delete;
    ImGuiWindow& operator=(const ImGuiWindow&) = delete;

    // False with the reason when there is no display or the window cannot be created.
    bool open(const WindowSettings& settings, std::string& error);
    // Waits for the frame's turn, handles events and starts the ImGui frame. False once the window
    // was asked to close (by the player or by requestClose); no frame is started then.
    bool beginFrame();
    // Draws the frame on the background colour and shows it. A non-empty `shotPath` receives the
    // frame as a PNG first; a failure to write it is reported through `error`, the frame is still
    // shown.
    bool endFrame(const std::string& shotPath, std::string& error);
    // Paths dropped on the window since the last call, in drop order (UTF-8).
    std::vector<std::string> takeDropped();
    void requestClose();
    // Shuts ImGui and the window down; the window disappears from the screen here.
    void close();

private:
    std::unique_ptr<WindowState> state_;
};

}  // namespace verdax::setup::detail
