/*
 * Stands in for the window around a tab: it records what the tab asks for and answers the tab's
 * questions from public fields that a test can set beforehand. Calls that move the controls bar
 * also update barHidden and barY, so a test can read the resulting position as well as the count
 * of calls.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/TabHost.h"

namespace md::test {

// The fields stay optional so that an absent cookie or referer can be told from an empty one.
struct AskedDownload {
    std::optional<std::string> url;
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    bool canFollow = false;
};

class RecordingTabHost final : public TabHost {
  public:
    void askToDownload(const std::optional<std::string>& url,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie, bool canFollow) override {
        asked.push_back({url, referer, cookie, canFollow});
    }
    // A running balance: zero means that as many loads ended as began.
    void networkBusy(bool busy) override { network += busy ? 1 : -1; }
    void adjustControls() override { ++adjusts; }
    void updateStatusView() override { ++statusUpdates; }
    bool isShowingFiles() const override { return showingFiles; }
    void showDownloads() override { ++showDownloadsCalls; }
    bool isPresentingModal() const override { return presenting; }
    double controlsHeight() const override { return 44; }
    bool isControlsBarHidden() const override { return barHidden; }
    void showControlsBarAt(double y) override {
        barHidden = false;
        barY = y;
    }
    void showControlsBarAnimated() override {
        barHidden = false;
        barY = 0;
        ++animatedShows;
    }
    void hideControlsBarAnimated() override {
        barHidden = true;
        ++animatedHides;
    }

    std::vector<AskedDownload> asked;
    int network = 0;
    int adjusts = 0;
    int statusUpdates = 0;
    bool showingFiles = false;
    int showDownloadsCalls = 0;
    bool presenting = false;
    bool barHidden = false;
    double barY = 0;
    int animatedShows = 0;
    int animatedHides = 0;
};

}  // namespace md::test
