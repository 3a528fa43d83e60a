/*
 * Runs deletion for the file list: entries are moved to the trash with a timed Undo, or removed
 * for good after a question. Both ways first pass the selection through usable(). moveToTrash()
 * keeps what it moved in `last_`, which undo() puts back and endUndo() lets go, so just the latest
 * move can be undone. Entries without a trash go on to askDeleteForGood(), whose answer arrives
 * later and is checked afresh.
 */
#include "files/TrashFlow.h"

#include <sys/stat.h>

#include <ctime>

#include "files/FileInfo.h"
#include "files/FileOperations.h"
#include "files/FilesPane.h"
#include "files/FilesPaneHost.h"

namespace md {
namespace {

constexpr const char* kDeleteFile = "Delete File";

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// "“clip.mp4”" for one entry, "3 items" for more.
std::string naming(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return quoted(FileInfo::fileInfoFor(paths.front()).name);
    return std::to_string(paths.size()) + " items";
}

}  // namespace

TrashFlow::TrashFlow(Ports ports, FilesPane& pane, FilesPaneHost& host,
                     std::string documentsDirectory)
    : ports_(ports), pane_(pane), host_(host), documentsDirectory_(std::move(documentsDirectory)) {}

// A question may still be open; its answer handler tests the watch and then leaves this object
// alone.
TrashFlow::~TrashFlow() { liveness_.end(); }

// Paths with nothing left at them are dropped silently, while a single busy entry empties the
// whole selection.
std::vector<std::string> TrashFlow::usable(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        FileInfo entry = FileInfo::fileInfoFor(path);
        bool busy = entry.isDir ? pane_.isFolderBusy(entry, kDeleteFile)
                                : pane_.isFileBusy(entry, kDeleteFile);
        // One alert is enough: the rest of a busy selection stays as it is.
        if (busy) return {};
        kept.push_back(path);
    }
    return kept;
}

void TrashFlow::moveToTrash(const std::vector<std::string>& paths) {
    std::vector<std::string> chosen = usable(paths);
    if (chosen.empty()) return;
    // The earlier Undo ends only once there is something to move, so a busy selection leaves it on
    // offer.
    endUndo();
    Trash trash(Trash::homeFolder());
    std::vector<std::string> noTrash;
    std::vector<std::string> thrown;
    auto now = static_cast<std::time_t>(ports_.clock.now());
    for (const std::string& path : chosen) {
        // Read before the move, while the entry is still at its path; endUndo() needs it later.
        bool isDir = FileInfo::fileInfoFor(path).isDir;
        Trash::Outcome outcome = trash.moveToTrash(path, documentsDirectory_, now);
        if (outcome.status == Trash::Status::Trashed) {
            last_.push_back({std::move(outcome.trashed), isDir});
            thrown.push_back(path);
        } else if (outcome.status == Trash::Status::NoTrash) {
            noTrash.push_back(path);
        }
    }
    if (!thrown.empty()) {
        // Undo must look in the trash that took the entries, even if XDG_DATA_HOME has changed by
        // then.
        lastFolder_ = trash.folder();
        notice_ = naming(thrown) + " moved to the Trash";
        undoTimer_ = ScopedTimer(ports_.runLoop, ports_.runLoop.schedule(kUndoSeconds, [this] {
            undoTimer_ = ScopedTimer();
            endUndo();
            changed();
        }));
        pane_.updateDownloadsTable();
    }
    changed();
    // The question comes last, when the list and the notice already show what was moved.
    if (noTrash.empty()) return;
    std::string why = noTrash.size() == 1
                          ? "It cannot be moved to the Trash: its disk has none."
                          : "They cannot be moved to the Trash: their disk has none.";
    askDeleteForGood(std::move(noTrash), why);
}

void TrashFlow::deleteForGood(const std::vector<std::string>& paths) {
    std::vector<std::string> chosen = usable(paths);
    if (!chosen.empty()) askDeleteForGood(std::move(chosen), {});
}

void TrashFlow::askDeleteForGood(std::vector<std::string> paths, const std::string& why) {
    Choice question;
    // Gives "Delete “clip.mp4” for good?" for one path and "Delete 3 items for good?" for three.
    // It has to be built before `paths` is moved into the handler below.
    question.title = "Delete " + naming(paths) + " for good?";
    question.message =
        (why.empty() ? std::string() : why + " ") + "Deleted files cannot be brought back.";
    question.cancelButton = "Cancel";
    question.destructiveButton = "Delete";
    question.onAnswer = [this, watch = liveness_.watch(),
                         paths = std::move(paths)](const ChoiceAnswer& answer) {
        // The watch is tested first, because `this` may be gone by the time the answer comes.
        if (!watch || answer.index != ChoiceAnswer::kDestructive) return;
        // A download may have started in the chosen places while the question was up.
        for (const std::string& path : usable(paths)) {
            bool isDir = FileInfo::fileInfoFor(path).isDir;
            // Resume positions go only with entries that were really removed.
            if (FileOperations::removeInside(path, documentsDirectory_))
                host_.dropPlayStates(FileOperations::fileUrlKey(path), isDir);
        }
        pane_.updateDownloadsTable();
    };
    ports_.ui.show(std::move(question));
}

void TrashFlow::undo() {
    if (last_.empty()) return;
    Trash trash(lastFolder_);
    bool allBack = true;
    // restore() stands left of the &&, so it runs for each item even after an earlier one failed.
    for (const Thrown& item : last_)
        allBack = trash.restore(item.trashed, documentsDirectory_) && allBack;
    // Cleared here rather than through endUndo(), which would drop the resume positions of the
    // files just put back.
    last_.clear();
    notice_.clear();
    undoTimer_ = ScopedTimer();
    pane_.updateDownloadsTable();
    changed();
    if (!allBack)
        ports_.ui.alert("Undo",
                        "Some items could not be put back: their places are taken. They are "
                        "still in the Trash.");
}

// Makes the last move final and does not run onChange; both callers call changed() afterwards.
void TrashFlow::endUndo() {
    // Their resume positions go only now, so that Undo brings a file back as it was.
    for (const Thrown& item : last_)
        host_.dropPlayStates(FileOperations::fileUrlKey(item.trashed.entry.originalPath),
                             item.isDir);
    last_.clear();
    notice_.clear();
}

void TrashFlow::changed() {
    if (onChange) onChange();
}

}  // namespace md
