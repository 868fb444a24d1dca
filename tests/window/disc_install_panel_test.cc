// The disc install panel's decisions and its draw() in a window-less ImGui frame.
#include "setup/window/disc_install_panel.h"

#include <imgui.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/window/window_fixture.h"

namespace verdax::setup::testing {
namespace {

// An ImGui context without a window or renderer: enough to call draw() and build its draw lists.
class HeadlessFrames {
public:
    HeadlessFrames() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(820, 600);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessFrames() { ImGui::DestroyContext(context_); }

    bool frame(DiscInstallPanel& panel) {
        ImGui::GetIO().DeltaTime = 1.0f / 30;
        ImGui::NewFrame();
        ImGui::Begin("host");
        bool ready = panel.draw();
        ImGui::End();
        ImGui::Render();
        return ready;
    }

private:
    ImGuiContext* context_;
};

class PanelState : public ::testing::Test {
protected:
    static void SetUpTestSuite() { images = new TestImages(); }
    static void TearDownTestSuite() { delete images; }

    void SetUp() override {
        folder = images->folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        target = folder / "install";
    }

    // An image of the expansion disc that the test may replace by a pipe: identified as the real
    // thing, it then blocks the run that reads it until the test lets it go.
    fs::path blockingImage() {
        fs::path image = folder / "blocking.iso";
        fs::copy_file(expansionIso, image, fs::copy_options::overwrite_existing);
        return image;
    }
    static void block(const fs::path& image) {
        fs::remove(image);
        ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
    }
    // Lets the blocked reader go on (it then meets the end of the pipe). Never blocks itself: a run
    // that failed before reading has no reader waiting.
    static void release(const fs::path& image, const DiscInstallPanel& panel) {
        ASSERT_TRUE(eventually([&] {
            int writer = ::open(image.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            return writer >= 0 || !panel.running();
        }));
    }

    std::unique_ptr<DiscInstallPanel> panelFor(const DiscSpec* disc) {
        auto panel = std::make_unique<DiscInstallPanel>(target, disc);
        panel->field().discs = discs.table;
        return panel;
    }

    static inline TestImages* images = nullptr;
    const TestDiscs& discs = images->discs;
    const fs::path& expansionIso = images->expansionIso;
    const fs::path& baseIso = images->baseIso;
    const fs::path& foreignIso = images->foreignIso;
    fs::path folder, target;
};

TEST_F(PanelState, VerdictNamesTheRightTheOtherAndAnUnusableImage) {
    auto panel = panelFor(&discs.table[1]);
    EXPECT_EQ(panel->field().label, "Test Base (PAL)");
    EXPECT_TRUE(panel->verdict().text.empty());
    EXPECT_FALSE(panel->installEnabled());

    panel->dropped(expansionIso);
    EXPECT_EQ(panel->verdict().text, "This is Test Ascent (PAL), not Test Base (PAL).");
    EXPECT_EQ(panel->verdict().tone, Tone::Red);
    EXPECT_FALSE(panel->installEnabled());

    panel->dropped(foreignIso);
    EXPECT_EQ(panel->verdict().text, "Not usable: not a supported disc (only the PAL discs work)");
    EXPECT_FALSE(panel->installEnabled());

    panel->dropped(baseIso);
    EXPECT_EQ(panel->verdict().text, "OK: Test Base (PAL)");
    EXPECT_EQ(panel->verdict().tone, Tone::Green);
    EXPECT_TRUE(panel->installEnabled());
}

TEST_F(PanelState, InstallCopiesTheDiscAndDrawReportsReadyInEveryLaterFrame) {
    HeadlessFrames frames;
    auto panel = panelFor(&discs.table[0]);
    EXPECT_FALSE(frames.frame(*panel));
    panel->dropped(expansionIso);
    EXPECT_FALSE(frames.frame(*panel));
    panel->install();
    ASSERT_TRUE(eventually([&] { return !panel->running(); }));
    SetupStatus status = panel->status();
    ASSERT_TRUE(status.succeeded) << status.error;
    EXPECT_EQ(status.plan, (std::vector<Step>{Step::Check, Step::Copy}));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(frames.frame(*panel)) << "frame " << i;
    EXPECT_EQ(panel->readyText(), "Test Ascent (PAL) is ready.");
    EXPECT_TRUE(fs::is_regular_file(target / "game" / "verdax" / "DATA" / "C.BIN"));
    EXPECT_EQ(installState(target, discs.table[0]), InstallState::Installed);
    EXPECT_TRUE(fs::is_regular_file(target / "logs" / "setup.log"));
}

// The image is swapped for a pipe after it was identified, so the run blocks reading it: the
// install stays busy until the test lets it go, on any machine speed.
TEST_F(PanelState, DropWhileInstallingChangesNothingAndCancelIsReported) {
    HeadlessFrames frames;
    auto panel = panelFor(&discs.table[0]);
    fs::path image = blockingImage();
    panel->dropped(image);
    ASSERT_TRUE(panel->installEnabled());
    block(image);
    panel->install();
    EXPECT_TRUE(panel->running());
    EXPECT_FALSE(panel->installEnabled());

    panel->dropped(baseIso);
    EXPECT_EQ(panel->field().text(), image.string());
    EXPECT_EQ(panel->verdict().text, "OK: Test Ascent (PAL)");
    EXPECT_FALSE(frames.frame(*panel));

    panel->cancel();
    release(image, *panel);
    ASSERT_TRUE(eventually([&] { return !panel->running(); }));
    EXPECT_EQ(panel->outcome().text, "Cancelled.");
    EXPECT_FALSE(frames.frame(*panel));

    // The message stays and Install may be pressed again once the image is right.
    panel->dropped(expansionIso);
    EXPECT_TRUE(panel->installEnabled());
    EXPECT_EQ(panel->outcome().text, "Cancelled.");
}

TEST_F(PanelState, FailedInstallShowsTheRunError) {
    // The first panel's run holds the folder's lock while it waits on its image.
    auto first = panelFor(&discs.table[0]);
    fs::path image = blockingImage();
    first->dropped(image);
    block(image);
    first->install();
    ASSERT_TRUE(eventually([&] { return !first->status().log.empty(); }));

    auto second = panelFor(&discs.table[0]);
    second->dropped(expansionIso);
    second->install();
    ASSERT_TRUE(eventually([&] { return !second->running(); }));
    ToneText outcome = second->outcome();
    EXPECT_EQ(outcome.tone, Tone::Red);
    EXPECT_EQ(outcome.text, "Check the disc: another setup is using this data directory, or it cannot be locked");
    EXPECT_TRUE(second->installEnabled()) << "a failed install may be retried";

    first->cancel();
    release(image, *first);
    ASSERT_TRUE(eventually([&] { return !first->running(); }));
}

}  // namespace
}  // namespace verdax::setup::testing
