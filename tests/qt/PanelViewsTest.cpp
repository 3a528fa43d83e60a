// The conversion and extraction panels of the files pane, each drawn from its core value alone.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shell/qt/files/ConvertPanelView.h"
#include "shell/qt/files/ExtractionPanelView.h"
#include "shell/qt/widgets/ElidedLabel.h"
#include "tests/qt/ViewSnapshot.h"
#include "tests/support/PythonZip.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {
namespace {

// One view is drawn with the rows in turn, so each draw has to replace what the row before left
// behind. The bar counts thousandths: 0.5 gives 500, 1.25 is held at 1000, and both -0.5 and
// not-a-number give 0.
TEST(ConvertPanelViewTest, DrawsThePanelValue) {
    // Comparisons with NaN are false, so it can slip through an ordinary range limit; that is why
    // it has a row of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        ConvertPanel panel;
        int bar;
    };
    // The panel's fields are, in order: visible, label, progress, time remaining, play after
    // converting.
    const std::vector<Case> cases = {
        {"hidden between runs", {false, "", 0, "", true}, 0},
        {"starting", {true, "Converting clip.mov to clip.aif", 0, "Calculating...", true}, 0},
        {"half way, switch off",
         {true, "Converting clip.mov to clip-2.aif", 0.5f, "Time Remaining: 20s", false},
         500},
        {"past the end",
         {true, "Converting a.mp4 to a.aif", 1.25f, "Time Remaining: 1s", true},
         1000},
        {"not a number", {true, "Converting a.mp4 to a.aif", nan, "Calculating...", true}, 0},
        {"below zero", {true, "Converting a.mp4 to a.aif", -0.5f, "Calculating...", true}, 0},
        {"ampersand is text",
         {true, "Converting Tom & Jerry.mp4 to Tom & Jerry.aif", 0.25f, "Time Remaining: 2m", true},
         250},
    };
    QWidget host;
    ConvertPanelView view({}, &host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.draw(c.panel);
        // The host is never shown, so isVisible() would be false for all the rows; isHidden()
        // tells the view's own state.
        EXPECT_EQ(view.isHidden(), !c.panel.visible);
        // Qt can take "&" in a label as a shortcut mark, which would swallow it; the Tom & Jerry
        // row checks that it survives.
        EXPECT_EQ(view.labelText().toStdString(), c.panel.label);
        EXPECT_EQ(view.timeRemainingText().toStdString(), c.panel.timeRemaining);
        EXPECT_EQ(view.progressBar().value(), c.bar);
        EXPECT_EQ(view.playAfterSwitch().isChecked(), c.panel.playAfterConverting);
    }
    EXPECT_EQ(view.stopButton().text(), QStringLiteral("Stop"));
}

// Drawing sets the switch from the core's value. If that were reported like a click, the core
// would get its own value back as a user's choice.
TEST(ConvertPanelViewTest, StopAndTheSwitchReachTheFlowButDrawingDoesNot) {
    int stops = 0;
    std::vector<bool> switched;
    QWidget host;
    ConvertPanelView view({[&] { ++stops; }, [&](bool on) { switched.push_back(on); }}, &host);
    view.draw({true, "Converting a.mp4 to a.aif", 0.1f, "Calculating...", true});
    // Only the last field differs from the draw before, so this one flips the switch from on to
    // off without a click.
    view.draw({true, "Converting a.mp4 to a.aif", 0.1f, "Calculating...", false});
    EXPECT_TRUE(switched.empty());

    // The switch is off after the second draw, so one click turns it on and reports a single true.
    view.playAfterSwitch().click();
    view.stopButton().click();
    EXPECT_EQ(switched, std::vector<bool>{true});
    EXPECT_EQ(stops, 1);
}

TEST(ConvertPanelViewTest, LongNamesAreShortenedInTheMiddleAndKeptWhole) {
    const std::string label =
        "Converting A very long recording of the evening concert in the park.mp4 to A very long "
        "recording of the evening concert in the park.aif";
    // The view starts without a parent and is handed over by release() below; the reference keeps
    // it reachable afterwards, so the window has to outlive the checks.
    auto view = std::make_unique<ConvertPanelView>(ConvertPanelView::Actions{});
    ConvertPanelView& panel = *view;
    panel.draw({true, label, 0.4f, "Time Remaining: Calculating...", true});
    std::unique_ptr<QWidget> window(showForSnapshot(*view.release(), 300));
    saveSnapshot(*window, "convert-panel");

    // labelText() gives the whole label, while the text of the ElidedLabel inside is the shortened
    // one; the tooltip still offers the full names.
    EXPECT_EQ(panel.labelText().toStdString(), label);
    const auto* shown = panel.findChild<ElidedLabel*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("Converting A very")));
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral(".aif")));
    // U+2026 is the ellipsis character. With the start and the ".aif" ending both kept, the cut
    // has to be in the middle.
    EXPECT_TRUE(shown->text().contains(QChar(0x2026)));
    EXPECT_EQ(shown->toolTip().toStdString(), label);
    // Measured in the label's own font, the shortened text has to fit the width it was given, or
    // its end would be clipped.
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
}

// The same thousandths as in the convert panel: 0.375 gives 375 and 1.125 is held at 1000. The
// "ended" row is hidden yet still expects its label and 875, so a draw has to update the contents
// of a hidden panel too.
TEST(ExtractionPanelViewTest, DrawsTheUnzipPanel) {
    struct Case {
        const char* name;
        UnzipPanel panel;
        int bar;
    };
    const std::vector<Case> cases = {
        {"idle", {false, "", 0.f}, 0},
        {"folder made", {true, "Extracting file photos. Please wait.", 0.f}, 0},
        {"first of four", {true, "Extracting file photos. Please wait. 4 files.", 0.375f}, 375},
        {"last entries run past the end",
         {true, "Extracting file photos. Please wait. 4 files.", 1.125f},
         1000},
        {"ended", {false, "Extracting file photos. Please wait. 4 files.", 0.875f}, 875},
    };
    QWidget host;
    ExtractionPanelView view(&host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.draw(c.panel);
        EXPECT_EQ(view.isHidden(), !c.panel.visible);
        EXPECT_EQ(view.text().toStdString(), c.panel.unzipLabel);
        EXPECT_EQ(view.progressBar().value(), c.bar);
    }
    // Nothing to press: an extraction runs to its end.
    EXPECT_TRUE(view.findChildren<QPushButton*>().isEmpty());
}

TEST(ExtractionPanelViewTest, ALongArchiveNameWrapsInsteadOfWideningThePane) {
    auto view = std::make_unique<ExtractionPanelView>();
    ExtractionPanelView& panel = *view;
    const QString text = QStringLiteral(
        "Extracting file Holiday pictures from the summer by the lake.zip. Please wait. "
        "4 files.");
    panel.draw({true, text.toStdString(), 0.625f});
    std::unique_ptr<QWidget> window(showForSnapshot(*view.release(), 320));
    saveSnapshot(*window, "extraction-panel");

    // A label that does not wrap would ask for the width of its whole text and push the window
    // past 320.
    EXPECT_LE(window->width(), 320);
    const auto* label = panel.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    // A height of at least two lines shows that the text was wrapped and not cut off.
    EXPECT_GE(label->height(), 2 * label->fontMetrics().height());
}

// Here the values come from a real UnzipController: on each change the handler draws unzipView()
// and notes what the view then shows, so the test checks the sequence and not just single states.
TEST(ExtractionPanelViewTest, FollowsARealExtractionFromStartToEnd) {
    TempDir docs;
    // Four entries of 1000 bytes, which gives the "4 files." of the label and the contents read
    // back at the end.
    ASSERT_TRUE(writeZipWithPython(docs / "photos.zip", R"(
with zipfile.ZipFile(out, "w") as z:
    for name in ["a.jpg", "b.jpg", "c.jpg", "d.jpg"]:
        z.writestr(name, data)
)",
                                   std::string(1000, 'p')));
    VirtualRunLoop loop;
    RecordingUI ui;
    CurrentDirectory currentDir(docs.path());
    UnzipController unzip(loop, ui, currentDir);
    QWidget host;
    ExtractionPanelView view(&host);
    std::vector<std::string> textsShown;
    std::vector<int> bars;
    bool ended = false;
    // Set before extractZip(), so that the first change is caught as well. Draws that leave the
    // panel hidden are not noted, which keeps the closing one out of both lists.
    unzip.setPanelChangedHandler([&] {
        view.draw(unzip.unzipView());
        if (view.isHidden()) return;
        const std::string text = view.text().toStdString();
        // Progress redraws the panel with an unchanged label, so a text is noted only when it
        // differs from the last one.
        if (textsShown.empty() || textsShown.back() != text) textsShown.push_back(text);
        bars.push_back(view.progressBar().value());
    });
    unzip.setFinishedHandler([&](const UnzipResult&) { ended = true; });

    ASSERT_TRUE(unzip.extractZip(docs / "photos.zip"));
    ASSERT_TRUE(loop.waitUntil([&] { return ended; }, 30));

    // The archive's name without its extension, as the folder is named.
    EXPECT_EQ(textsShown, (std::vector<std::string>{
                              "Extracting file photos. Please wait.",
                              "Extracting file photos. Please wait. 4 files.",
                          }));
    // back() on an empty vector is undefined, so this has to end the test first.
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), 1000);
    // Equal neighbours are allowed, but a bar that steps back fails.
    EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(TempDir::read(docs / "photos/d.jpg"), std::string(1000, 'p'));
}

}  // namespace
}  // namespace md::test
