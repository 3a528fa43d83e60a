/*
 * Prints the space summary for the documents folder, then the device, directory and byte counts of
 * the mount that holds it.
 */
#include <cinttypes>
#include <cstdio>

#include "cli/Command.h"
#include "files/DiskInfo.h"
#include "platform/posix/ProcMountTable.h"

namespace md::cli {
namespace {

int runDf(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    // The command declares no argument rules, so even "-x" arrives as an operand and is refused
    // here.
    if (!args.empty()) return usageError(*findCommand("df"), "no arguments expected");
    ProcMountTable table;
    std::string documents = context.app.documentsDirectory();
    // Printed before the mount is looked up, so this line appears on standard output even when the
    // lookup fails and the command returns 1.
    std::printf("%s\n", DiskInfo::footerText(table, documents).c_str());
    auto mount = DiskInfo::mountFor(table, documents);
    if (!mount) {
        std::fprintf(stderr, "melodrift df: %s: the disk figures could not be read\n",
                     documents.c_str());
        return 1;
    }
    std::printf("%s on %s: total %" PRId64 " bytes, used %" PRId64 " bytes, available %" PRId64
                " bytes\n",
                mount->deviceNode.c_str(), mount->directory.c_str(), mount->totalBytes,
                mount->usedBytes, mount->availableBytes);
    return 0;
}

const CommandRegistration registration({"df", "",
                                        "the files pane's remaining-space line, then the mount "
                                        "of the documents folder with its sizes in bytes",
                                        runDf});

}  // namespace
}  // namespace md::cli
