#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/Trash.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/RunLoop.h"
#include "platform/UI.h"

namespace md {

class FilesPane;
class FilesPaneHost;

// Deleting from the desktop's file list: entries go to the trash, with an Undo offered for a
// few seconds; an entry whose file system has no trash, and Shift+Delete, ask before deleting
// for good. Acts on entries named by path, so a re-read under an open menu cannot redirect
// them. Owned by the files pane. Main thread only.
class TrashFlow {
  public:
    static constexpr double kUndoSeconds = 8;

    struct Ports {
        UI& ui;
        RunLoop& runLoop;
        const Clock& clock;
    };

    TrashFlow(Ports ports, FilesPane& pane, FilesPaneHost& host, std::string documentsDirectory);
    ~TrashFlow();

    // Moves the entries to the trash (the trash of XDG_DATA_HOME at this moment). A busy one
    // raises the pane's alert and stays; the ones that cannot go to the trash are offered for
    // deletion for good in one question.
    void moveToTrash(const std::vector<std::string>& paths);
    // Asks, then deletes the entries for good.
    void deleteForGood(const std::vector<std::string>& paths);

    // The notice after the last move ("“clip.mp4” moved to the Trash"); empty once the Undo
    // time is over or it was used.
    const std::string& notice() const { return notice_; }
    bool canUndo() const { return !last_.empty(); }
    // Puts the last move's entries back; those whose place was taken meanwhile stay in the
    // trash and an alert says so.
    void undo();

    // Runs after each change of the notice; for the front end.
    std::function<void()> onChange;

  private:
    std::vector<std::string> usable(const std::vector<std::string>& paths);
    void askDeleteForGood(std::vector<std::string> paths, const std::string& why);
    void endUndo();
    void changed();

    Ports ports_;
    FilesPane& pane_;
    FilesPaneHost& host_;
    const std::string documentsDirectory_;
    std::string notice_;
    struct Thrown {
        Trash::Trashed trashed;
        bool isDir = false;
    };
    std::vector<Thrown> last_;
    std::string lastFolder_;
    ScopedTimer undoTimer_;
    Liveness liveness_;
};

}  // namespace md
