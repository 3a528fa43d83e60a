/*
 * Extracts one zip archive and prints the folder it went into. runUnzip checks the path, hands the
 * archive to an UnzipController and runs the event loop until the finished handler has kept the
 * result and quit the loop. ProgressLineUI stands between the controller and the real UI and
 * remembers whether a progress bar is still open on the current line. Errors go to stderr with
 * exit status 1.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "files/FileUtils.h"
#include "files/UnzipController.h"

namespace md::cli {
namespace {

constexpr int kBarWidth = 30;

// Normalises by text alone, without following links: "/a/b/../c/" becomes "/a/c". If the absolute
// path cannot be found, the path as typed is used. A lone "/" keeps its slash.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    std::string out = (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The terminal UI with the progress line ended before anything else is printed, so an alert
// never lands in the middle of the bar.
class ProgressLineUI final : public UI {
  public:
    explicit ProgressLineUI(UI& inner) : inner_(inner) {}

    void show(Choice choice) override {
        endLine();
        inner_.show(std::move(choice));
    }
    void setIdleTimerDisabled(bool disabled) override { inner_.setIdleTimerDisabled(disabled); }
    void setNetworkActivityIndicatorVisible(bool visible) override {
        inner_.setNetworkActivityIndicatorVisible(visible);
    }
    void setBadgeNumber(int number) override { inner_.setBadgeNumber(number); }
    void copyToPasteboard(std::string_view text) override { inner_.copyToPasteboard(text); }
    bool openUrlElsewhere(std::string_view url) override { return inner_.openUrlElsewhere(url); }
    void playSystemSound(std::string_view name) override { inner_.playSystemSound(name); }

    void drawBar(const UnzipPanel& panel) {
        // Adding 0.5 before the cast rounds to the nearest cell: progress 0.25 gives 7.5 + 0.5, so
        // 8 cells filled and 22 dashes. Progress has to lie between 0 and 1.
        int filled = static_cast<int>(panel.unzipProgress * kBarWidth + 0.5f);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kBarWidth, '-');
        // Returns to the first column and erases the line, so a shorter label leaves no remains of
        // the last one. There is no newline, hence the flush.
        std::printf("\r\033[K%s [%s] %3d%%", panel.unzipLabel.c_str(), bar.c_str(),
                    static_cast<int>(panel.unzipProgress * 100 + 0.5f));
        std::fflush(stdout);
        lineOpen_ = true;
    }
    void endLine() {
        // Makes the call harmless when no bar was drawn, as when stdout is not a terminal.
        if (!lineOpen_) return;
        std::printf("\n");
        std::fflush(stdout);
        lineOpen_ = false;
    }

  private:
    // Borrowed; the wrapped UI must outlive this object.
    UI& inner_;
    bool lineOpen_ = false;
};

int runUnzip(Context& context, const Arguments& args) {
    std::optional<std::string> dir = args.value("--dir");
    // Relies on the operand rules in kArguments having been applied before this runs.
    std::optional<std::string> file = args.operands[0];

    std::string zip = absolutePath(*file);
    struct stat st {};
    if (::stat(zip.c_str(), &st) != 0) {
        std::fprintf(stderr, "melodrift unzip: %s: no such file\n", zip.c_str());
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "melodrift unzip: %s: not a file\n", zip.c_str());
        return 1;
    }
    if (!FileUtils::isZipFile(zip)) {
        std::fprintf(stderr, "melodrift unzip: %s: not a .zip file\n", zip.c_str());
        return 1;
    }
    std::string target =
        dir ? absolutePath(*dir) : std::filesystem::path(zip).parent_path().string();

    // The controller is given ui and currentDir, so both are declared before it and destroyed
    // after it.
    ProgressLineUI ui(context.ui);
    CurrentDirectory currentDir(target);
    UnzipController controller(context.loop, ui, currentDir);
    bool terminal = stdoutIsTerminal();
    // The bar's control codes would clutter a pipe or file, so there the folder path is all this
    // function prints to stdout.
    if (terminal)
        controller.setPanelChangedHandler([&] {
            if (controller.unzipView().visible) ui.drawBar(controller.unzipView());
        });
    std::optional<UnzipResult> result;
    // Copies the result before quitting, because it is read after the loop has ended. If the loop
    // ends without it, the command exits with 1.
    controller.setFinishedHandler([&](const UnzipResult& r) {
        result = r;
        context.loop.quit();
    });
    controller.extractZip(zip, target);
    context.loop.run();
    ui.endLine();

    // An archive that could not be opened has been explained by its alert.
    if (!result || !result->opened) return 1;
    if (result->folder.empty()) {
        std::fprintf(stderr, "melodrift unzip: cannot create a folder in %s\n", target.c_str());
        return 1;
    }
    std::printf("%s\n", result->folder.c_str());
    // The folder has been printed even if the extraction did not fully succeed; the exit status
    // tells the two apart.
    return result->succeeded ? 0 : 1;
}

const ArgumentRules kArguments{.options = {{"--dir", true, "--dir needs a folder"}},
                               .doubleDashEndsOptions = false,
                               .unknownOptionWithValue = true,
                               .maxOperands = 1,
                               .tooManyOperands = "one archive at a time",
                               .noOperand = "no archive given"};

const CommandRegistration registration(
    {"unzip", "[--dir DIR] FILE.zip",
     "extract an archive into a new folder named after it, beside it or in DIR", runUnzip,
     &kArguments});

}  // namespace
}  // namespace md::cli
