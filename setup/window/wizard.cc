/*
 * Holds the setup wizard's decisions apart from its drawing: which disc image goes in which field,
 * what each field and the run show, when Start is allowed, and how a run is started, cancelled,
 * retried or followed by launching the game. Dropped or typed paths go through probe, which opens
 * the image and tries each supported disc in table order, leaving the match and its text in the
 * field. startRun copies the wizard's options, adds the chosen images, and starts a new SetupRun;
 * the frame helpers read that run's status through a FrameView.
 */
#include "setup/window/wizard.h"

#include <algorithm>
#include <cstdio>

#include "setup/disc/disc.h"
#include "setup/disc/iso_image.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/data_folder.h"
#include "setup/process/process.h"
#include "setup/window/desktop.h"

namespace verdax::setup {

namespace {

// The disc's main executable; the built game is started with it as its one argument.
constexpr const char* mainExecutableName = "SLES_000.01";

const DiscSpec* expansionDisc(std::span<const DiscSpec> discs) { return discEntry(discs, expansionDiscIndex); }
const DiscSpec* baseDisc(std::span<const DiscSpec> discs) { return discEntry(discs, baseDiscIndex); }

std::string minutesSeconds(long long seconds) {
    // Negative seconds show as 0:00; 125 seconds gives "2:05".
    if (seconds < 0) seconds = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

const DiscSpec* probe(const std::filesystem::path& image, std::string& text, std::span<const DiscSpec> discs) {
    text.clear();
    // An empty path gives no match and an empty text, so fieldVerdict shows nothing.
    if (image.empty()) return nullptr;
    IsoImage iso;
    std::string error;
    if (!iso.open(image, error)) {
        text = "not a disc image: " + error;
        return nullptr;
    }
    // One record at a time, so the expansion disc wins over the base game whatever the table says.
    for (const DiscSpec& disc : discs) {
        if (identifyDisc(iso, std::span(&disc, 1), error)) {
            text = disc.title;
            return &disc;
        }
    }
    text = "not a supported disc (only the PAL discs work)";
    return nullptr;
}

// Every assign probes the image again, so the match and the text always describe the current path.
void DiscField::recheck() { match = probe(fromUtf8(text()), status, discs); }

void DiscField::assign(const std::string& value) {
    // A longer value is cut to the buffer's size minus one for the terminator, and recheck then
    // probes the cut text.
    std::size_t length = std::min(value.size(), path.size() - 1);
    std::copy_n(value.data(), length, path.data());
    path[length] = '\0';
    recheck();
}

Wizard::Wizard(const WizardConfig& config)
    : options(config.options), problem(config.problem), installKnown(config.installKnown) {
    std::span<const DiscSpec> discs = options.discs;
    expansion.label = "Verdmoor Ascent (PAL) disc image";
    expansion.installed = config.expansionInstalled;
    expansion.discs = discs;
    base.label = "Verdmoor (PAL) disc image - optional, for Carryover";
    base.installed = config.baseInstalled;
    base.discs = discs;
    // Paths from the configuration are probed at once, so the first frame already shows their
    // verdicts.
    if (!config.iso.empty()) expansion.assign(utf8(config.iso));
    if (!config.baseIso.empty()) base.assign(utf8(config.baseIso));
}

std::filesystem::path gameFolder(const std::filesystem::path& folder) { return DataFolder{folder}.installedGame(); }

FrameView frameView(const Wizard& wizard) {
    FrameView view;
    if (wizard.run) {
        view.hasRun = true;
        view.status = wizard.run->status();
    }
    return view;
}

// result is set on every success, even when the window stays open.
bool closeAfterSuccess(Wizard& wizard, const FrameView& view) {
    if (!view.succeeded()) return false;
    wizard.result = true;
    // A packaged release starts the game from the entry once the window is gone; a development tree
    // keeps the finished screen with its Play button.
    return wizard.options.installOnly || wizard.installKnown;
}

void dropFiles(Wizard& wizard, const std::vector<std::string>& paths) {
    std::span<const DiscSpec> discs = wizard.expansion.discs;
    for (const std::string& path : paths) {
        std::string text;
        const DiscSpec* match = probe(fromUtf8(path), text, discs);
        DiscField* target;
        // A recognised disc goes to its own field; anything else fills the expansion field if it
        // is empty, otherwise the base field. For example, with two unknown files the first lands
        // in expansion and the second in base.
        if (match && match == baseDisc(discs))
            target = &wizard.base;
        else if (match && match == expansionDisc(discs))
            target = &wizard.expansion;
        else
            target = wizard.expansion.empty() ? &wizard.expansion : &wizard.base;
        target->assign(path);
    }
}

const char* headerText(const Wizard& wizard) {
    return wizard.options.installOnly ? "Verdmoor Ascent - your disc, once"
                                      : "Verdmoor Ascent - build the game from your own disc";
}

const char* introText() {
    return "The game files come from your own disc image. Nothing is downloaded and nothing leaves this PC. "
           "Drop a disc image here or browse.";
}

std::string problemText(const Wizard& wizard) {
    return wizard.problem.empty() ? std::string() : "This package is incomplete: " + wizard.problem;
}

bool showInstalledNote(const Wizard& wizard, const FrameView& view) {
    return wizard.expansion.installed && !view.hasRun && !wizard.options.installOnly;
}

const char* installedNoteText() {
    return "Your game files are already installed. Start builds the game for this version.";
}

// An installed field hides its input until another image is asked for or a path is already in it.
bool showsPathInput(const DiscField& field) { return !field.installed || field.useAnother || !field.empty(); }

bool showsKeepInstalled(const DiscField& field, bool busy) { return !busy && field.installed; }

// Clears the path, verdict and match, and drops the request for another image.
void keepInstalledFiles(DiscField& field) {
    field.path[0] = '\0';
    field.status.clear();
    field.match = nullptr;
    field.useAnother = false;
}

ToneText fieldVerdict(const DiscField& field) {
    if (field.status.empty()) return {};
    if (field.match) return {"OK: " + field.status, Tone::Green};
    return {"Not usable: " + field.status, Tone::Red};
}

const char* installedText() { return "Installed and verified - no disc image needed."; }

bool expansionUsable(const Wizard& wizard) {
    const DiscField& field = wizard.expansion;
    const DiscSpec* wanted = expansionDisc(field.discs);
    // Usable when the image is the expansion disc, or when nothing is entered and the files are
    // installed; a base disc in this field does not count.
    return (wanted && field.match == wanted) || (field.installed && field.empty());
}

bool startEnabled(const Wizard& wizard) {
    const DiscField& base = wizard.base;
    // The base image is optional: an empty field passes, and anything else must be the base disc.
    bool baseUsable = base.empty() || (base.match && base.match == baseDisc(base.discs));
    return wizard.problem.empty() && expansionUsable(wizard) && baseUsable;
}

const char* startLabel(const Wizard& wizard) { return wizard.options.installOnly ? "Install" : "Start"; }

const char* startHint(const Wizard& wizard) {
    if (wizard.options.installOnly) return "Copies and checks the game files from your disc (1-2 minutes).";
    if (wizard.expansion.empty() && wizard.base.empty()) return "Translates and compiles the game (10-30 minutes).";
    return "Copies the game files, translates and compiles them (10-30 minutes).";
}

void startRun(Wizard& wizard) {
    SetupOptions options = wizard.options;
    options.iso = fromUtf8(wizard.expansion.text());
    options.baseIso = wizard.base.empty() ? std::filesystem::path() : fromUtf8(wizard.base.text());
    // The old run goes first: it may still hold the data folder's lock.
    wizard.run.reset();
    wizard.run = std::make_unique<SetupRun>(std::move(options), wizard.steps);
    wizard.run->start();
    // runningForText measures from this moment.
    wizard.runStarted = std::chrono::steady_clock::now();
    wizard.launchError.clear();
}

ToneText stepLine(const SetupStatus& status) {
    if (status.succeeded) return {"Done.", Tone::Green};
    if (status.failed) return {std::string("Stopped at: ") + stepName(status.step), Tone::Red};
    // The search runs from the end, so a step planned twice reports its last position. For
    // example, plan {A, B, C} at step B gives rend minus last = 2, shown as "Step 2 of 3".
    auto last = std::find(status.plan.rbegin(), status.plan.rend(), status.step);
    // A step that is not in the plan is shown by its name alone.
    if (last == status.plan.rend()) return {stepName(status.step), Tone::Normal};
    int position = int(status.plan.rend() - last);
    char text[256];
    std::snprintf(text, sizeof text, "Step %d of %d: %s", position, int(status.plan.size()), stepName(status.step));
    return {text, Tone::Normal};
}

float progressFraction(const SetupStatus& status) {
    if (status.succeeded) return 1.0f;
    // Until the run succeeds, the value is clamped between 0 and unfinishedProgressCap; only a
    // success shows 1.
    return float(std::clamp(status.overall, 0.0, unfinishedProgressCap));
}

// Not clamped, and truncated: overall 0.456 shows "45 %".
std::string progressOverlay(const SetupStatus& status) { return std::to_string(int(status.overall * 100)) + " %"; }

bool showStatusMessage(const SetupStatus& status) { return !status.message.empty() && !status.succeeded; }

std::string elapsedText(const SetupStatus& status) {
    if (!status.running) return {};
    return "Elapsed: " + minutesSeconds((long long)status.elapsed) + ". Overall progress is an estimate.";
}

std::string runningForText(const Wizard& wizard, std::chrono::steady_clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - wizard.runStarted).count();
    return "Running for " + minutesSeconds((long long)seconds);
}

void cancelRun(Wizard& wizard) {
    if (wizard.run) wizard.run->cancel = true;
}

std::string readyText(const Wizard& wizard) {
    return "Ready. The game is in " + utf8(gameFolder(wizard.options.layout.root));
}

ToneText outcomeText(const SetupStatus& status) {
    if (status.cancelled) return {"Cancelled.", Tone::Normal};
    // Anything not cancelled is shown as the run's error, in red.
    return {status.error, Tone::Red};
}

// Dropping the run means the next FrameView has no run and no status.
void tryAgain(Wizard& wizard) { wizard.run.reset(); }

void playGame(Wizard& wizard, const SetupStatus& status) {
    std::string error;
    std::filesystem::path folder = gameFolder(wizard.options.layout.root);
    // The game starts in the installed game folder with "./SLES_000.01" as its one argument; a
    // failure is kept in launchError.
    if (!launchDetached(status.game, {inCurrentFolder(mainExecutableName)}, folder, error))
        wizard.launchError = error;
}

void openLogFolder(Wizard& wizard) {
    std::string error;
    // Opens the effective log folder; an error goes into launchError, as a failed launch does.
    if (!showFolder(wizard.options.effectiveLogDir(), error)) wizard.launchError = error;
}

}  // namespace verdax::setup
