// A generated movie tapped in the files pane becomes music: the movie sheet drawn as a dialog, the
// real engine converting, and the conversion panel drawn from every change the flow announces.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionFlow.h"
#include "conversion/FfmpegMediaConverter.h"
#include "files/CurrentDirectory.h"
#include "platform/posix/JsonSettingsStore.h"
#include "shell/qt/ChoiceDialog.h"
#include "shell/qt/ConvertPanelView.h"
#include "tests/qt/ViewSnapshot.h"
#include "tests/support/AiffFile.h"
#include "tests/support/FakeDocumentPreview.h"
#include "tests/support/FakeMoviePlayer.h"
#include "tests/support/FakeMusicPlayer.h"
#include "tests/support/FakeOpenInMenu.h"
#include "tests/support/MediaClip.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {
namespace {

// The main screen's side of the flow: the panel drawn on each change, the rest recorded.
class PanelDrawingDelegate final : public ConversionFlowDelegate {
  public:
    explicit PanelDrawingDelegate(ConvertPanelView& view) : view_(view) {}

    void playFile(const FileInfo&) override {}
    void filesChanged() override {}
    bool isPasscodeScreenShown() const override { return false; }
    void dismissModalScreen() override {}
    void convertPanelChanged(const ConvertPanel& panel) override {
        view_.draw(panel);
        if (!view_.isHidden()) {
            shownLabels.push_back(view_.labelText().toStdString());
        }
    }
    void conversionEnded(const ConversionOutcome& ended) override { outcome = ended; }

    std::vector<std::string> shownLabels;
    std::optional<ConversionOutcome> outcome;

  private:
    ConvertPanelView& view_;
};

// The flow on the real engine, with the panel wired to it as the window wires it.
class ConversionPanelEndToEndTest : public testing::Test {
  protected:
    ConversionPanelEndToEndTest()
        : view({[this] { flow->convertDoCancel(); },
                [this](bool on) { flow->playAfterConvertingChanged(on); }},
               &host),
          delegate(view),
          flow(std::make_unique<ConversionFlow>(
              ConversionFlow::Ports{loop, loop, ui, settings, currentDir, engine, music, movie,
                                    preview, openInMenu, delegate})) {}

    bool waitForEnd() {
        return loop.waitUntil([&] { return delegate.outcome.has_value(); }, 60);
    }

    TempDir dir;
    VirtualRunLoop loop;
    RecordingUI ui;
    JsonSettingsStore settings;
    CurrentDirectory currentDir{dir.path()};
    FakeMusicPlayer music;
    FakeMoviePlayer movie;
    FakeDocumentPreview preview;
    FakeOpenInMenu openInMenu;
    FfmpegMediaConverter engine;
    QWidget host;
    ConvertPanelView view;
    PanelDrawingDelegate delegate;
    std::unique_ptr<ConversionFlow> flow;
};

TEST_F(ConversionPanelEndToEndTest, AMovieBecomesMusicWithThePanelDrawn) {
    ASSERT_TRUE(makeClip(dir / "clip.mov", {.seconds = 2.0}));

    // The movie sheet as the window shows it.
    flow->choices().askToConvert(FileInfo::fileInfoFor(dir / "clip.mov"));
    ASSERT_EQ(ui.shown.size(), 1u);
    {
        QWidget window;
        window.resize(480, 360);
        window.show();
        auto* sheet = new ChoiceDialog(&window, ui.last());
        sheet->show();
        saveSnapshot(*sheet, "movie-sheet");
        std::vector<QString> titles;
        for (const QPushButton* button : sheet->buttons()) titles.push_back(button->text());
        EXPECT_EQ(titles,
                  (std::vector<QString>{"Play", "Convert to Music", "Open In...", "Cancel"}));
        delete sheet;
    }

    ASSERT_TRUE(ui.tap("Convert to Music"));
    ASSERT_TRUE(waitForEnd());

    EXPECT_TRUE(delegate.outcome->good);
    AiffFile aiff = AiffFile::read(dir / "clip.aif");
    ASSERT_TRUE(aiff.valid);
    EXPECT_NEAR(aiff.seconds(), 2.0, 0.1);
    EXPECT_EQ(music.started, std::vector<std::string>{"clip.aif"});

    ASSERT_FALSE(delegate.shownLabels.empty());
    EXPECT_EQ(delegate.shownLabels.back(), "Converting clip.mov to clip.aif");
    EXPECT_TRUE(view.isHidden());
}

TEST_F(ConversionPanelEndToEndTest, StopOnThePanelLeavesNoOutput) {
    ASSERT_TRUE(makeClip(dir / "long.mp4", {.seconds = 20.0}));
    ASSERT_TRUE(flow->convertVideo2MP3(dir / "long.mp4"));
    // Pressed at once, so the run cannot have finished first; the flow keeps a stop that comes
    // before the engine starts.
    view.playAfterSwitch().click();
    EXPECT_FALSE(flow->panel().playAfterConverting);
    view.stopButton().click();
    ASSERT_TRUE(waitForEnd());

    EXPECT_TRUE(delegate.outcome->stopped);
    EXPECT_FALSE(std::filesystem::exists(dir / "long.aif"));
    EXPECT_TRUE(preview.previewed.empty());
    EXPECT_TRUE(music.started.empty());
    ASSERT_FALSE(delegate.shownLabels.empty());
    EXPECT_EQ(delegate.shownLabels.back(), "Converting long.mp4 to long.aif");
    EXPECT_TRUE(view.isHidden());
}

}  // namespace
}  // namespace md::test
