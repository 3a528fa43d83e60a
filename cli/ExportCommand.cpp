/*
 * Saves videos into the Videos folder, or with --list prints the names of a folder's files that
 * could be saved there. Both modes put the same question to one VideosFolderStore, which is handed
 * a playability probe from FfmpegMediaTools. The registration at the end enters runExport under
 * "export", the name it looks up again for its usage errors.
 */
#include <cstdio>
#include <filesystem>

#include "cli/Command.h"
#include "cli/DocumentArgs.h"
#include "conversion/FfmpegMediaTools.h"
#include "files/FileInfo.h"
#include "files/FileUtils.h"
#include "platform/posix/VideosFolderStore.h"

namespace md::cli {
namespace {

int runExport(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    const Command& self = *findCommand("export");
    FfmpegMediaTools tools;
    // The probe holds tools by reference, so tools has to be declared before the store and outlive
    // it.
    VideosFolderStore store(
        context.loop, context.paths.videos(),
        [&tools](const std::string& path) { return tools.isPlayableVideo(path); });
    if (!args.empty() && args[0] == "--list") {
        if (args.size() > 2) return usageError(self, "too many arguments");
        std::string dir = context.app.documentsDirectory();
        if (args.size() == 2) {
            auto chosen = documentPath(context, "export", args[1], true);
            if (!chosen) return 1;
            dir = *chosen;
        }
        for (const FileInfo& entry : FileInfo::readFromDir(dir, FileInfo::kFilesOnly, dir))
            if (store.isCompatible(entry.fullPath())) std::printf("%s\n", entry.name.c_str());
        return 0;
    }
    bool deleteAfter = !args.empty() && args[0] == "--delete";
    // With --delete in front the files start at index 1, so "--delete" alone (size 1) is turned
    // away just like an empty list (size 0).
    size_t first = deleteAfter ? 1 : 0;
    if (args.size() <= first) return usageError(self, "nothing to export");
    // A file that fails sets this to 1 and the loop goes on, so one bad name does not hold back
    // the others.
    int status = 0;
    for (size_t i = first; i < args.size(); ++i) {
        auto path = documentPath(context, "export", args[i]);
        if (!path) {
            status = 1;
            continue;
        }
        if (!store.isCompatible(*path)) {
            std::fprintf(stderr, "melodrift export: %s: not a video the Videos folder takes\n",
                         args[i].c_str());
            status = 1;
            continue;
        }
        std::string saved = VideosFolderStore::copyInto(*path, context.paths.videos());
        if (saved.empty()) {
            std::fprintf(stderr, "melodrift export: %s: could not be saved to the Videos folder\n",
                         args[i].c_str());
            status = 1;
            continue;
        }
        std::printf("%s → %s/%s\n", args[i].c_str(), context.paths.videos().c_str(), saved.c_str());
        // Reached only once copyInto has returned a name; every earlier failure has left through
        // continue, so its source file stays.
        if (deleteAfter) {
            FileInfo entry = FileInfo::fileInfoFor(*path);
            FileUtils::deleteFile(entry.name, entry.path);
        }
    }
    return status;
}

const CommandRegistration registration(
    {"export", "[--delete] FILE... | --list [DIR]",
     "save videos to the Videos folder (Melodrift), optionally deleting each once it is saved; "
     "--list shows the videos of a folder it takes",
     runExport});

}  // namespace
}  // namespace md::cli
