// The files pane's operations from the command line: rm, mv, mkdir, rename.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "cli/Command.h"
#include "cli/DocumentArgs.h"
#include "files/FileInfo.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "files/Trash.h"

namespace md::cli {
namespace {

// lstat looks at the entry itself and not at what it links to, so a symbolic link whose target is
// gone still counts as existing and can be deleted or renamed. Any lstat failure reads as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// What `rm --trash` says when an entry did not go to the trash; nothing when it did.
const char* trashFailure(Trash::Status status) {
    // There is no default case, so a compiler with switch warnings on points out a status added
    // later. Refused and Failed break out to the general message below.
    switch (status) {
        case Trash::Status::Trashed:
            return nullptr;
        case Trash::Status::Missing:
            return "no such file or folder";
        case Trash::Status::NoTrash:
            return "could not be moved to the trash (its file system has none); rm without "
                   "--trash deletes it for good";
        case Trash::Status::Refused:
        case Trash::Status::Failed:
            break;
    }
    return "could not be moved to the trash";
}

// Handles each operand on its own: a failure is reported, sets the exit status to 1 and leaves the
// rest to go on. Resume positions are edited in memory as entries disappear and written once after
// the loop.
int runRm(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    const bool toTrash = arguments.has("--trash");
    const Trash trash(Trash::homeFolder());
    // Two copies are kept: loaded stays as it was read while positions takes the edits, and
    // savePositions gets both, so the difference between them is what this run changed.
    const PlayState::List loaded = loadPositions(context);
    PlayState::List positions = loaded;
    int status = 0;
    for (const std::string& arg : args) {
        auto path = documentPath(context, "rm", arg);
        if (!path) {
            status = 1;
            continue;
        }
        // Read before the removal, because isDir is needed below to choose how positions are
        // dropped, and by then the entry is no longer at this path.
        FileInfo entry = FileInfo::fileInfoFor(*path);
        if (!exists(*path)) {
            std::fprintf(stderr, "melodrift rm: %s: no such file or folder\n", arg.c_str());
            status = 1;
            continue;
        }
        if (toTrash) {
            const char* failure = trashFailure(
                trash.moveToTrash(*path, context.app.documentsDirectory(), std::time(nullptr))
                    .status);
            if (failure) {
                std::fprintf(stderr, "melodrift rm: %s: %s\n", arg.c_str(), failure);
                status = 1;
                continue;
            }
        } else if (!FileOperations::removeInside(*path, context.app.documentsDirectory())) {
            std::fprintf(stderr, "melodrift rm: %s: could not be deleted\n", arg.c_str());
            status = 1;
            continue;
        }
        // Only entries that really went get here, so a failed delete keeps its resume position. A
        // folder drops the positions by path, a file just the one under its own key.
        std::string key = PlayState::keyFor(*path);
        if (entry.isDir)
            PlayState::removePlayStatesInPath(positions, key);
        else
            PlayState::removePlayState(positions, key);
    }
    // Runs even when some operands failed, so the entries that did go still lose their positions.
    savePositions(context, loaded, positions);
    return status;
}

// The last operand is the target folder and the ones before it are the files: "a.mp4 b.mp4 Films"
// tries Films/a.mp4 and then Films/b.mp4. A bad target ends the command before any file is
// touched, while a bad file is only counted.
int runMv(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    if (args.size() < 2) return usageError(*findCommand("mv"), "need files and a folder");
    auto target = documentPath(context, "mv", args.back(), true);
    if (!target) return 1;
    if (!std::filesystem::is_directory(*target)) {
        std::fprintf(stderr, "melodrift mv: %s: not a folder\n", args.back().c_str());
        return 1;
    }
    const PlayState::List loaded = loadPositions(context);
    PlayState::List positions = loaded;
    int failed = 0;
    // The bound i + 1 leaves out the target: with three operands i takes 0 and 1.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        auto from = documentPath(context, "mv", args[i]);
        // A refused path gets an empty FileInfo. The test of from must stay first in the condition
        // below, since the later parts dereference it.
        FileInfo entry = from ? FileInfo::fileInfoFor(*from) : FileInfo{};
        // Files only, as the move dialog offers them.
        if (!from || !exists(*from) || entry.isDir ||
            !FileOperations::renameInside(*from, FileOperations::join(*target, entry.name),
                                          context.app.documentsDirectory())) {
            ++failed;
            continue;
        }
        // The position follows only after a successful rename, and its new key comes from the same
        // joined path the file was renamed to.
        PlayState::moveKey(positions, PlayState::keyFor(*from),
                           PlayState::keyFor(FileOperations::join(*target, entry.name)));
    }
    savePositions(context, loaded, positions);
    // Failures are summed up in one line here; files already moved stay moved, and their positions
    // have been saved above.
    if (failed > 0) {
        std::fprintf(stderr, "melodrift mv: Some files could not be moved.\n");
        return 1;
    }
    return 0;
}

// Without an operand the folder gets a generated name directly in the documents folder; with one,
// documentPath resolves it, and a refusal ends the command with status 1.
int runMkdir(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    if (args.size() > 1) return usageError(*findCommand("mkdir"), "too many arguments");
    std::string documents = context.app.documentsDirectory();
    std::string path;
    if (args.empty()) {
        path =
            FileOperations::join(documents, FileUtils::generateFilename("New Folder", documents));
    } else if (auto chosen = documentPath(context, "mkdir", args[0])) {
        path = *chosen;
    } else {
        return 1;
    }
    if (!FileOperations::createFoldersInside(path, documents)) {
        std::fprintf(stderr,
                     "melodrift mkdir: The folder could not be created. Please provide a "
                     "different name.\n");
        return 1;
    }
    // The path goes to standard output because a caller who gave no name has no other way to learn
    // which one was picked.
    std::printf("%s\n", path.c_str());
    return 0;
}

// Renames within the same folder: the new name is joined to the entry's own parent path and has to
// be a single component, so this command cannot move an entry elsewhere.
int runRename(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    if (args.size() != 2) return usageError(*findCommand("rename"), "need a path and a new name");
    auto from = documentPath(context, "rename", args[0]);
    if (!from) return 1;
    FileInfo entry = FileInfo::fileInfoFor(*from);
    // An unchanged name succeeds without touching the disk. Further on, the entry would meet
    // itself as the existing target.
    if (args[1] == entry.name) return 0;
    // The order matters: the rename stands last and runs only when the entry exists and the new
    // name has passed.
    bool ok = exists(*from) && FileOperations::isSingleComponent(args[1]) &&
              FileOperations::renameInside(*from, FileOperations::join(entry.path, args[1]),
                                           context.app.documentsDirectory());
    if (!ok) {
        std::fprintf(stderr, "melodrift rename: %s\n",
                     entry.isDir
                         ? "The folder could not be renamed. Please provide a different name."
                         : "Sorry, that file could not be renamed.");
        return 1;
    }
    return 0;
}

// runRm has no check of its own for an empty list, so the message for it is given here. The
// registration below keeps a pointer to these rules, which is why they have static storage.
const ArgumentRules kRmArguments{.options = {{"--trash"}}, .noOperand = "nothing to delete"};

const CommandRegistration rm({"rm", "[--trash] PATH...",
                              "delete files or folders of the documents folder (with everything "
                              "in them) and their resume positions; with --trash, move them to "
                              "the desktop's trash instead",
                              runRm, &kRmArguments});
const CommandRegistration mv({"mv", "FILE... DIR",
                              "move files into a folder of the documents folder, never replacing "
                              "one; resume positions move along",
                              runMv});
// Within this namespace the object hides the C library function of the same name, so calling that
// one here would take a leading "::". The same goes for rename below.
const CommandRegistration mkdir({"mkdir", "[NAME]",
                                 "create a folder (nested names allowed; default: a free "
                                 "\"New Folder\" name in the documents folder)",
                                 runMkdir});
const CommandRegistration rename({"rename", "PATH NEWNAME",
                                  "rename a file or folder in place, never replacing another",
                                  runRename});

}  // namespace
}  // namespace md::cli
