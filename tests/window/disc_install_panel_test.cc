// The disc install panel's decisions and its draw() in a window-less ImGui frame.
#include "setup/window/disc_install_panel.h"
#include "setup/layout/data_folder.h"

#include <imgui.h>

#include "tests/support/fake_run_effects.h"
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

    std::unique_ptr<DiscInstallPanel> panelFor(const DiscSpec* disc, RunEffects& effects = realRunEffects()) {
        auto panel = std::make_unique<DiscInstallPanel>(target, disc, effects);
        panel->field().discs = discs.table;
        return panel;
    }

    // A panel whose runs copy until they are cancelled (the run's effects are the tests' fake): the
    // install stays busy, holding the data folder's lock, on any machine speed. The panel itself still
    // identifies the dropped image for real.
    std::unique_ptr<DiscInstallPanel> busyPanelFor(const DiscSpec* disc) {
        endlessCopy.extractWaitsForCancel = true;
        return panelFor(disc, endlessCopy);
    }
    // The run is in the copy, with the data folder locked.
    static bool copying(const DiscInstallPanel& panel) {
        const SetupStatus status = panel.status();
        return status.running && status.step == Step::Copy;
    }

    static inline TestImages* images = nullptr;
    const TestDiscs& discs = images->discs;
    const fs::path& expansionIso = images->expansionIso;
    const fs::path& baseIso = images->baseIso;
    const fs::path& foreignIso = images->foreignIso;
    fs::path folder, target;
    // A member of the fixture, so it outlives the panels of a test and their runs.
    verdax::testing::FakeRunEffects endlessCopy;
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
    EXPECT_EQ(installState(DataFolder{target}.games(), discs.table[0]), InstallState::Installed);
    EXPECT_TRUE(fs::is_regular_file(target / "logs" / "setup.log"));
}

TEST_F(PanelState, DropWhileInstallingChangesNothingAndCancelIsReported) {
    HeadlessFrames frames;
    auto panel = busyPanelFor(&discs.table[0]);
    panel->dropped(expansionIso);
    ASSERT_TRUE(panel->installEnabled());
    panel->install();
    EXPECT_TRUE(panel->running());
    EXPECT_FALSE(panel->installEnabled());
    ASSERT_TRUE(eventually([&] { return copying(*panel); }));

    panel->dropped(baseIso);
    EXPECT_EQ(panel->field().text(), expansionIso.string());
    EXPECT_EQ(panel->verdict().text, "OK: Test Ascent (PAL)");
    EXPECT_FALSE(panel->installEnabled());
    EXPECT_FALSE(frames.frame(*panel));

    panel->cancel();
    ASSERT_TRUE(eventually([&] { return !panel->running(); }));
    EXPECT_EQ(panel->outcome().text, "Cancelled.");
    EXPECT_FALSE(frames.frame(*panel));

    // The message stays and Install may be pressed again once the image is right.
    panel->dropped(expansionIso);
    EXPECT_TRUE(panel->installEnabled());
    EXPECT_EQ(panel->outcome().text, "Cancelled.");
}

TEST_F(PanelState, FailedInstallShowsTheRunError) {
    // The first panel's run holds the folder's lock while it copies.
    auto first = busyPanelFor(&discs.table[0]);
    first->dropped(expansionIso);
    first->install();
    ASSERT_TRUE(eventually([&] { return copying(*first); }));

    auto second = panelFor(&discs.table[0]);
    second->dropped(expansionIso);
    second->install();
    ASSERT_TRUE(eventually([&] { return !second->running(); }));
    ToneText outcome = second->outcome();
    EXPECT_EQ(outcome.tone, Tone::Red);
    EXPECT_EQ(outcome.text, "Check the disc: another setup is using this data directory, or it cannot be locked");
    EXPECT_TRUE(second->installEnabled()) << "a failed install may be retried";

    first->cancel();
    ASSERT_TRUE(eventually([&] { return !first->running(); }));
    EXPECT_EQ(first->outcome().text, "Cancelled.");
}

}  // namespace
}  // namespace verdax::setup::testing
