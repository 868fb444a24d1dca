#include "setup/window/wizard_window-glfw.h"

#include "setup/files/atomic_write.h"
#include "setup/files/utf8_path.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

namespace verdax::setup::detail {

struct WindowState {
    GLFWwindow* window = nullptr;
    bool glfwReady = false;
    bool imguiReady = false;
    bool glfwBackend = false;
    bool openglBackend = false;
    std::chrono::steady_clock::duration period{};
    std::chrono::steady_clock::time_point nextFrame{};
    std::vector<std::string> dropped;
};

namespace {

// GLFW reports its failures through a callback without a user pointer; the last one is kept here
// for the message of open().
thread_local std::string lastGlfwError;

// The description as the middle of a sentence: the messages built on it go on after it ("...; running the console
// setup"), and GLFW's Windows errors end in the system's own text with its period and line break (a space by then).
std::string glfwErrorText(const char* description) {
    std::string text = description ? description : "unknown GLFW error";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

void glfwError(int, const char* description) { lastGlfwError = glfwErrorText(description); }

void dropCallback(GLFWwindow* window, int count, const char** paths) {
    auto* state = static_cast<WindowState*>(glfwGetWindowUserPointer(window));
    for (int i = 0; i < count; ++i) state->dropped.emplace_back(paths[i]);
}

bool writeShot(const std::string& path, std::string& error) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &width, &height);
    if (width <= 0 || height <= 0) {
        error = "cannot take a screenshot of an empty window";
        return false;
    }
    std::size_t row = std::size_t(width) * 3;
    std::vector<unsigned char> pixels(row * std::size_t(height));
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL counts rows from the bottom, PNG from the top.
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + std::size_t(height - 1 - y) * row, row, flipped.data() + std::size_t(y) * row);
    // Encode in memory and publish in one step, so whoever waits for the file never reads half a picture.
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, flipped.data(), int(row))) {
        error = "cannot write the screenshot " + path;
        return false;
    }
    std::string writeError;
    if (!atomicWrite(fromUtf8(path), png, writeError)) {
        error = "cannot write the screenshot " + path + " (" + writeError + ")";
        return false;
    }
    return true;
}

}  // namespace

ImGuiWindow::ImGuiWindow() = default;

ImGuiWindow::~ImGuiWindow() { close(); }

bool ImGuiWindow::open(const WindowSettings& settings, std::string& error) {
    close();
    state_ = std::make_unique<WindowState>();
    WindowState& s = *state_;
    glfwSetErrorCallback(glfwError);
    lastGlfwError.clear();
    if (!glfwInit()) {
        error = "cannot open a window: " + lastGlfwError;
        close();
        return false;
    }
    s.glfwReady = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    s.window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
    if (!s.window) {
        error = "cannot open a window: " + lastGlfwError;
        close();
        return false;
    }
    glfwSetWindowUserPointer(s.window, &s);
    glfwSetWindowSizeLimits(s.window, settings.minWidth, settings.minHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(s.window);
    glfwSwapInterval(1);
    glfwSetDropCallback(s.window, dropCallback);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    s.imguiReady = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // Chains to callbacks installed before it, so install it after the drop callback.
    s.glfwBackend = ImGui_ImplGlfw_InitForOpenGL(s.window, true);
    s.openglBackend = s.glfwBackend && ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!s.openglBackend) {
        error = "cannot set up the window's drawing (OpenGL 3.3)";
        close();
        return false;
    }
    s.period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / (settings.framesPerSecond > 0 ? settings.framesPerSecond : 30)));
    s.nextFrame = std::chrono::steady_clock::now();
    return true;
}

bool ImGuiWindow::beginFrame() {
    if (!state_ || !state_->window) return false;
    WindowState& s = *state_;
    auto now = std::chrono::steady_clock::now();
    if (s.nextFrame > now) std::this_thread::sleep_until(s.nextFrame);
    now = std::chrono::steady_clock::now();
    s.nextFrame += s.period;
    // After a long stall (a blocking dialog, a slow probe) start counting again instead of racing
    // through the missed frames.
    if (s.nextFrame < now) s.nextFrame = now + s.period;
    glfwPollEvents();
    if (glfwWindowShouldClose(s.window)) return false;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    return true;
}

bool ImGuiWindow::endFrame(const std::string& shotPath, std::string& error) {
    WindowState& s = *state_;
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(24 / 255.0f, 26 / 255.0f, 30 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    bool ok = shotPath.empty() || writeShot(shotPath, error);
    glfwSwapBuffers(s.window);
    return ok;
}

std::vector<std::string> ImGuiWindow::takeDropped() {
    if (!state_) return {};
    return std::exchange(state_->dropped, {});
}

void ImGuiWindow::requestClose() {
    if (state_ && state_->window) glfwSetWindowShouldClose(state_->window, GLFW_TRUE);
}

void ImGuiWindow::close() {
    if (!state_) return;
    WindowState& s = *state_;
    if (s.openglBackend) ImGui_ImplOpenGL3_Shutdown();
    if (s.glfwBackend) ImGui_ImplGlfw_Shutdown();
    if (s.imguiReady) ImGui::DestroyContext();
    if (s.window) glfwDestroyWindow(s.window);
    if (s.glfwReady) glfwTerminate();
    state_.reset();
}

}  // namespace verdax::setup::detail
