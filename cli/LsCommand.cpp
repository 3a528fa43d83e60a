/*
 * Prints one folder, a line per entry, with a tab between the name and its details. The folder is
 * resolved and checked first, then FileInfo::readFromDir supplies the entries in the order they
 * are printed, and each name passes through a filter that depends on whether standard output is a
 * terminal.
 */
#include <cstdio>
#include <filesystem>

#include "cli/Command.h"
#include "cli/DocumentArgs.h"
#include "files/FileInfo.h"
#include "files/FilesPane.h"
#include "platform/Text.h"

namespace md::cli {
namespace {

int runLs(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    if (args.size() > 1) return usageError(*findCommand("ls"), "too many arguments");
    std::string documents = context.app.documentsDirectory();
    std::string dir = documents;
    if (!args.empty()) dir = argumentPath(args[0], documents);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "melodrift ls: %s: not a folder\n", dir.c_str());
        return 1;
    }
    // Names are anyone's bytes (an extracted archive's among them): on a terminal, control
    // characters are shown as "?" as ls shows them; a pipe gets the names as they are.
    const bool terminal = stdoutIsTerminal();
    auto shown = [terminal](const std::string& name) {
        return terminal ? printableText(name) : name;
    };
    // Both formatters are made once and reused for each file of the loop.
    auto dateFormat = FileInfo::shortDateFormatter();
    auto timeFormat = FileInfo::shortTimeFormatter();
    for (const FileInfo& info : FileInfo::readFromDir(dir, documents)) {
        // This test has to come before the plain folder one, which would take these entries too. A
        // flagged folder gets its name and slash only, without the tab and the detail.
        if (info.isDir && info.flag != FileInfo::kPlain)
            std::printf("%s/\n", shown(info.name).c_str());
        else if (info.isDir)
            std::printf("%s/\t%s\n", shown(info.name).c_str(),
                        FilesPane::folderDetail(info.fullPath()).c_str());
        else
            std::printf("%s\t%s\n", shown(info.name).c_str(),
                        FileInfo::getFileSize(info, dateFormat, timeFormat).c_str());
    }
    return 0;
}

const CommandRegistration registration({"ls", "[DIR]",
                                        "list a folder (default: the documents folder), folders "
                                        "first with their entry counts, then each file's date and "
                                        "size",
                                        runLs});

}  // namespace
}  // namespace md::cli
