/*
 * Shows the action sheets for a chosen file and carries out the answers. The ask methods keep the
 * file in videoToPlay_ and go through showChoice; actionSheetAnswered takes it out again and uses
 * the sheet's tag and button index to start playing, converting or the open-in menu. The button
 * order in the ask methods and the indexes in the switch must therefore agree.
 */
#include "conversion/ConversionChoices.h"

#include "base/SettingsKeys.h"
#include "conversion/ConversionFlow.h"
#include "conversion/ConversionFlowDelegate.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/OpenInMenu.h"
#include "platform/RunLoop.h"
#include "platform/SettingsStore.h"

namespace md {
namespace {

constexpr const char* kCancel = "Cancel";
constexpr const char* kPlay = "Play";
constexpr const char* kConvertToMusic = "Convert to Music";
constexpr const char* kConvertToMp4 = "Convert to MP4";
constexpr const char* kOpenIn = "Open In...";
constexpr double kOpenInDelay = 0.5;

}  // namespace

ConversionChoices::ConversionChoices(Ports ports, ConversionFlow& conversion)
    : ports_(ports), conversion_(conversion) {}

// Asked both when the buttons are made and when they are answered, so label and action of button 0
// stay in step. While it is false, the convertVideo branches are not taken.
bool ConversionChoices::canConvert(const FileInfo&) const { return false; }

void ConversionChoices::showChoice(int tag, std::vector<std::string> buttons) {
    Choice choice;
    choice.style = Choice::Style::Sheet;
    choice.tag = tag;
    choice.cancelButton = kCancel;
    choice.buttons = std::move(buttons);
    choice.onAnswer = [this, alive = alive_.watch()](const ChoiceAnswer& answer) {
        if (alive) actionSheetAnswered(answer);
    };
    ports_.ui.show(std::move(choice));
}

void ConversionChoices::askToConvert(const FileInfo& file) {
    videoToPlay_ = file;
    bool movie = FileUtils::isMovieFile(file.name);
    std::vector<std::string> buttons;
    if (movie) {
        buttons = {canConvert(file) ? kConvertToMp4 : kPlay, kConvertToMusic};
        ports_.settings.synchronize();
        // Added last, so hiding it leaves the indexes of the first two buttons unchanged.
        if (!ports_.settings.getBool(keys::kHideOpenIn)) buttons.push_back(kOpenIn);
    } else {
        buttons = {canConvert(file) ? kConvertToMp4 : kConvertToMusic};
    }
    showChoice(movie ? kMovieSheetTag : kConvertSheetTag, std::move(buttons));
}

// With no path of its own, "a.mp4" in current folder "/docs" becomes "/docs/a.mp4".
std::string ConversionChoices::pathOf(const FileInfo& file) const {
    // The entry's own folder: a file handed over by another program lies in the documents
    // folder whatever folder the pane shows, and a same-named file there is another file.
    return file.path.empty() ? ports_.currentDir.get() + "/" + file.name : file.fullPath();
}

void ConversionChoices::askPlayOpenIn(const FileInfo& file) {
    videoToPlay_ = file;
    showChoice(kPlayOpenInSheetTag, {kPlay, kOpenIn});
}

void ConversionChoices::actionSheetAnswered(const ChoiceAnswer& answer) {
    // Moving from an optional leaves it engaged, so the reset is needed. Clearing comes first so
    // that a cancelled sheet forgets its file too, and a sheet raised by the action keeps its own.
    std::optional<FileInfo> file = std::move(videoToPlay_);
    videoToPlay_.reset();
    if (!file || answer.cancelled()) return;
    const std::string path = pathOf(*file);
    // Called at once, within the answer, so a plain this will do; the scheduled part runs later
    // and needs the liveness watch.
    auto openLater = [this, file = *file] {
        ports_.loop.schedule(kOpenInDelay, [this, alive = alive_.watch(), file] {
            if (alive) openIn(file);
        });
    };
    switch (answer.tag) {
        // Here 0 plays the file, 1 converts it to music and 2, present unless hidden by the
        // setting, opens the menu.
        case kMovieSheetTag:
            if (answer.index == 0 && canConvert(*file))
                conversion_.convertVideo(path);
            else if (answer.index == 0)
                ports_.delegate.playFile(*file);
            else if (answer.index == 1)
                conversion_.convertVideo2MP3(path);
            else if (answer.index == 2)
                openLater();
            break;
        case kConvertSheetTag:
            if (answer.index == 0 && canConvert(*file))
                conversion_.convertVideo(path);
            else if (answer.index == 0)
                conversion_.convertVideo2MP3(path);
            break;
        case kPlayOpenInSheetTag:
            if (answer.index == 0)
                ports_.delegate.playFile(*file);
            else if (answer.index == 1)
                openLater();
            break;
        default:
            break;
    }
}

void ConversionChoices::openIn(const FileInfo& file) {
    const std::string path = pathOf(file);
    // Numbers each menu so that a late dismissal cannot clear a newer one: when menu 1 closes
    // after menu 2 was raised, 2 differs from 1 and the state stays.
    std::uint64_t menu = ++openInMenus_;
    // Set before the menu is presented, so a dismissal during that call already finds its number.
    openInDocController_ = menu;
    bool shown = ports_.openInMenu.presentOpenInMenu(path, [this, alive = alive_.watch(), menu] {
        if (alive && openInDocController_ == menu) openInDocController_.reset();
    });
    // Without a menu no dismissal can be counted on, so the state is cleared here and
    // hasOpenInMenu turns false.
    if (!shown) {
        openInDocController_.reset();
        ports_.ui.alert("Open In...",
                        "Sorry. You do not have any other apps that can open this file.");
    }
}

}  // namespace md
