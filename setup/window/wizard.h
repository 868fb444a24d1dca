#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "setup/disc/disc.h"
#include "setup/layout/setup_options.h"
#include "setup/run/run.h"
#include "setup/steps/setup_steps.h"
#include "setup/window/wizard_config.h"

namespace verdax::setup {

// How a text of the window is coloured; the drawing code maps these to its colours.
enum class Tone { Normal, Muted, Green, Red };

struct ToneText {
    std::string text;
    Tone tone = Tone::Normal;
};

inline constexpr std::size_t discPathCapacity = 4096;

// The matching record of `discs` (the expansion disc is tried before the base-game disc), or null.
// `text` becomes the disc's title, or the reason why the image is not usable, or "" for an empty
// path.
const DiscSpec* probe(const std::filesystem::path& image, std::string& text,
                      std::span<const DiscSpec> discs = std::span<const DiscSpec>(supportedDiscs));

// One disc image input of the window: what the player typed, browsed or dropped, and what it is.
struct DiscField {
    std::string label;
    std::array<char, discPathCapacity> path{};  // UTF-8, NUL-terminated: the widget edits it in place
    std::string status;
    const DiscSpec* match = nullptr;
    bool installed = false;
    bool useAnother = false;
    // The table `probe` identifies images against.
    std::span<const DiscSpec> discs = std::span<const DiscSpec>(supportedDiscs);

    void recheck();
    bool empty() const { return path[0] == '\0'; }
    std::string text() const { return path.data(); }
    // Stores `text` (cut to what the buffer holds) and identifies it.
    void assign(const std::string& text);
};

// The window's state between frames. Every decision of a frame is a function of it (below), so
// the drawing code only lays out what they say.
struct Wizard {
    SetupOptions options;
    std::string problem;
    DiscField expansion;
    DiscField base;
    bool installKnown = false;  // a packaged release: a successful run closes the window
    std::unique_ptr<SetupRun> run;
    std::chrono::steady_clock::time_point runStarted{};
    std::string launchError;
    bool result = false;
    // The step functions of each new run; tests replace them.
    SetupSteps steps = defaultSetupSteps();

    explicit Wizard(const WizardConfig& config);

    // Draws one disc field (window code only).
    void discRow(DiscField& field, bool busy);
};

std::filesystem::path gameFolder(const std::filesystem::path& folder);

// The standard open-file dialog, or "" when the player cancels it or there is none.
std::filesystem::path pickDiscImage(const std::string& title);
bool fileDialogAvailable();

// Shows the window for an existing wizard; false with the reason when no window can be opened.
bool showWizard(Wizard& wizard, std::string& error);
// Shows the setup window until the player closes it (or a successful run closes it). False when no
// window could be opened at all (no display): `error` then says why and `succeeded` is untouched, so
// the caller can fall back to the console; otherwise `succeeded` says whether a setup run succeeded.
bool tryWizardWindow(const WizardConfig& config, bool& succeeded, std::string& error);

// ---- Decisions of one frame ----

// A snapshot of the run, or absent when there is none.
struct FrameView {
    bool hasRun = false;
    SetupStatus status;
    bool busy() const { return hasRun && status.running; }
    bool succeeded() const { return hasRun && status.succeeded; }
};
FrameView frameView(const Wizard& wizard);

// Step 1 of a frame: notes a success and says whether the window closes by itself now.
bool closeAfterSuccess(Wizard& wizard, const FrameView& view);

// Files dropped on the window, in drop order: each goes to the field of the disc it is; an image
// of neither disc fills the expansion field when that is empty, else the base-game field.
void dropFiles(Wizard& wizard, const std::vector<std::string>& paths);

const char* headerText(const Wizard& wizard);
const char* introText();
std::string problemText(const Wizard& wizard);  // "" when there is no problem
bool showInstalledNote(const Wizard& wizard, const FrameView& view);
const char* installedNoteText();

bool showsPathInput(const DiscField& field);
bool showsKeepInstalled(const DiscField& field, bool busy);
void keepInstalledFiles(DiscField& field);
// "OK:"/"Not usable:" and the field's status text; empty text when there is nothing to say.
ToneText fieldVerdict(const DiscField& field);
const char* installedText();

bool expansionUsable(const Wizard& wizard);
bool startEnabled(const Wizard& wizard);
const char* startLabel(const Wizard& wizard);
const char* startHint(const Wizard& wizard);
// Starts a fresh run from the fields (any earlier run is destroyed first).
void startRun(Wizard& wizard);

ToneText stepLine(const SetupStatus& status);
float progressFraction(const SetupStatus& status);
std::string progressOverlay(const SetupStatus& status);
bool showStatusMessage(const SetupStatus& status);
std::string elapsedText(const SetupStatus& status);  // "" when the run is not running
std::string runningForText(const Wizard& wizard, std::chrono::steady_clock::time_point now);
void cancelRun(Wizard& wizard);
std::string readyText(const Wizard& wizard);
// "Cancelled." or the run's error, red unless cancelled.
ToneText outcomeText(const SetupStatus& status);
// Destroys the finished run; the fields stay as they are.
void tryAgain(Wizard& wizard);

// The launchers of the finished screen; a failure lands in `launchError`.
void playGame(Wizard& wizard, const SetupStatus& status);
void openLogFolder(Wizard& wizard);

}  // namespace verdax::setup
