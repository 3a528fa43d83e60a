#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"
#include "platform/Liveness.h"
#include "platform/UI.h"

namespace md {

class ConversionFlow;
class ConversionFlowDelegate;
class CurrentDirectory;
class OpenInMenu;
class RunLoop;
class SettingsStore;

// The play / convert / open-in sheets of the files pane and what their answers start: playing
// the file, converting it (through the conversion flow) or the open-in menu.
//
// Main thread only. Owned by the conversion flow; the ports must outlive it.
class ConversionChoices {
  public:
    struct Ports {
        RunLoop& loop;
        UI& ui;
        SettingsStore& settings;
        const CurrentDirectory& currentDir;
        OpenInMenu& openInMenu;
        ConversionFlowDelegate& delegate;
    };

    // Sheet tags (the main screen tells its sheets apart by them).
    static constexpr int kConvertSheetTag = 6;
    static constexpr int kMovieSheetTag = 8;
    static constexpr int kPlayOpenInSheetTag = 9;

    ConversionChoices(Ports ports, ConversionFlow& conversion);
    ConversionChoices(const ConversionChoices&) = delete;
    ConversionChoices& operator=(const ConversionChoices&) = delete;

    // The conversion choice for a file of the files pane (movies over 20480 bytes).
    void askToConvert(const FileInfo& file);
    // The play / open-in choice for a file that is not converted.
    void askPlayOpenIn(const FileInfo& file);
    // The answer of a sheet tagged 6, 8 or 9; the sheets shown above deliver theirs here.
    void actionSheetAnswered(const ChoiceAnswer& answer);
    // Whether "Convert to MP4" is offered for a file: never in this program.
    bool canConvert(const FileInfo& file) const;

    // The open-in menu for a file of the current folder.
    void openIn(const FileInfo& file);

    // The file a sheet shown is about, until its answer.
    const std::optional<FileInfo>& videoToPlay() const { return videoToPlay_; }
    // True while an open-in menu raised here is shown.
    bool hasOpenInMenu() const { return openInDocController_.has_value(); }

  private:
    std::string pathOf(const FileInfo& file) const;
    void showChoice(int tag, std::vector<std::string> buttons);

    Ports ports_;
    ConversionFlow& conversion_;
    std::optional<FileInfo> videoToPlay_;
    std::optional<std::uint64_t> openInDocController_;
    std::uint64_t openInMenus_ = 0;
    // Sheet answers and the delayed open-in menu do nothing once the choices are gone.
    Liveness alive_;
};

}  // namespace md
