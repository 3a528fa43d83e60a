#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionFlow.h"
#include "files/CurrentDirectory.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/support/FakeDocumentPreview.h"
#include "tests/support/FakeMoviePlayer.h"
#include "tests/support/FakeMusicPlayer.h"
#include "tests/support/FakeOpenInMenu.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {

// The main screen's side of the flow, recorded.
class RecordingFlowDelegate final : public ConversionFlowDelegate {
  public:
    void playFile(const FileInfo& file) override { events.push_back("playFile " + file.name); }
    void filesChanged() override { events.push_back("filesChanged"); }
    bool isPasscodeScreenShown() const override { return passcodeShown; }
    void dismissModalScreen() override { events.push_back("dismissModal"); }
    void convertPanelChanged(const ConvertPanel& panel) override {
        panels.push_back(panel);
        if (onPanel) onPanel(panel);
    }
    void conversionEnded(const ConversionOutcome& ended) override { outcome = ended; }

    bool passcodeShown = false;
    // Runs after each panel change is recorded (a front end drawing it).
    std::function<void(const ConvertPanel&)> onPanel;
    std::vector<std::string> events;
    std::vector<ConvertPanel> panels;
    std::optional<ConversionOutcome> outcome;
};

// A flow on the virtual main loop with every port faked except the converter, which the test
// picks. The current folder is a fresh temporary folder.
class FlowFixture : public ::testing::Test {
  protected:
    void makeFlow(MediaConverter& converter, bool keepPictureSize = false) {
        flow = std::make_unique<ConversionFlow>(
            ConversionFlow::Ports{loop, loop, ui, settings, currentDir, converter, music, movie,
                                  preview, openInMenu, delegate, keepPictureSize});
    }
    // Pumps the main loop until the run ended; false when it did not within the bound.
    bool waitForEnd(double seconds = 60) {
        return loop.waitUntil([&] { return delegate.outcome.has_value(); }, seconds);
    }
    std::string inDir(const std::string& name) const { return dir / name; }

    TempDir dir;
    VirtualRunLoop loop;
    RecordingUI ui;
    JsonSettingsStore settings;
    CurrentDirectory currentDir{dir.path()};
    FakeMusicPlayer music;
    FakeMoviePlayer movie;
    FakeDocumentPreview preview;
    FakeOpenInMenu openInMenu;
    RecordingFlowDelegate delegate;
    std::unique_ptr<ConversionFlow> flow;
};

}  // namespace md::test
