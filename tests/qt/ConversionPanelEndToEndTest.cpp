// A generated movie tapped in the files pane becomes music: the movie sheet drawn as a dialog, the
// real engine converting, and the conversion panel drawn from every change the flow announces.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/ConversionFlow.h"
#include "conversion/FfmpegMediaConverter.h"
#include "shell/qt/files/ConvertPanelView.h"
#include "shell/qt/window/ChoiceDialog.h"
#include "tests/conversion/FlowFixture.h"
#include "tests/qt/ViewSnapshot.h"
#include "tests/support/AiffFile.h"
#include "tests/support/MediaClip.h"

namespace md::test {
namespace {

// The flow on the real engine, with the panel wired to it as the window wires it: drawn on each
// change, its switch and Stop calling back into the flow.
class ConversionPanelEndToEndTest : public FlowFixture {
  protected:
    ConversionPanelEndToEndTest()
        : view({[this] { flow->convertDoCancel(); },
                [this](bool on) { flow->playAfterConvertingChanged(on); }},
               &host) {
        delegate.onPanel = [this](const ConvertPanel& panel) {
            view.draw(panel);
            if (!view.isHidden()) shownLabels.push_back(view.labelText().toStdString());
        };
        makeFlow(engine);
    }
    // The flow goes first: it holds the engine and draws into the view.
    ~ConversionPanelEndToEndTest() override { flow.reset(); }

    FfmpegMediaConverter engine;
    QWidget host;
    ConvertPanelView view;
    std::vector<std::string> shownLabels;
};

TEST_F(ConversionPanelEndToEndTest, AMovieBecomesMusicWithThePanelDrawn) {
    ASSERT_TRUE(makeClip(inDir("clip.mov"), {.seconds = 2.0}));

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
        // Cancel first, then the others in order; the platform places them by their roles.
        EXPECT_EQ(titles,
                  (std::vector<QString>{"Cancel", "Play", "Convert to Music", "Open In..."}));
        delete sheet;
    }

    ASSERT_TRUE(ui.tap("Convert to Music"));
    ASSERT_TRUE(waitForEnd());

    EXPECT_TRUE(delegate.outcome->good);
    AiffFile aiff = AiffFile::read(dir / "clip.aif");
    ASSERT_TRUE(aiff.valid);
    EXPECT_NEAR(aiff.seconds(), 2.0, 0.1);
    EXPECT_EQ(music.started, std::vector<std::string>{"clip.aif"});

    ASSERT_FALSE(shownLabels.empty());
    EXPECT_EQ(shownLabels.back(), "Converting clip.mov to clip.aif");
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
    ASSERT_FALSE(shownLabels.empty());
    EXPECT_EQ(shownLabels.back(), "Converting long.mp4 to long.aif");
    EXPECT_TRUE(view.isHidden());
}

}  // namespace
}  // namespace md::test
