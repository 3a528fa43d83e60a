// Archive bytes → extraction into a fresh folder. Besides the sanitizers' findings, aborts when
// anything appears outside the target folder.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/ZipArchive.h"
#include "tests/fuzz/WorkFolder.h"

namespace {

namespace fs = std::filesystem;

class QuietDelegate final : public md::ZipArchiveDelegate {
  public:
    // Alternate answers so both overwrite branches run.
    bool OverWriteOperation(const std::string&) override { return (++asked_ & 1) != 0; }

  private:
    unsigned asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A bomb cannot fill the disk: writes past the limit fail (and are reported) instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4 << 20;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string work = md::fuzz::makeWorkFolder("zip");
    static const std::string zip = work + "/in.zip";
    // Deep enough that a name climbing a few levels would still land inside `work`.
    static const std::string target = work + "/1/2/3/t";
    fs::create_directories(target);
    {
        std::ofstream out(zip, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The size picks the variant (every archive starts with the same bytes): overwrite off, a
    // password.
    bool overwrite = (size & 1) != 0;
    bool password = (size & 2) != 0;

    QuietDelegate delegate;
    md::ZipArchive archive;
    archive.setDelegate(&delegate);
    if (password)
        archive.UnzipOpenFile(zip, "fuzz");
    else
        archive.UnzipOpenFile(zip);
    archive.UnzipFileTo(target, overwrite);
    // Extract twice so entries meet what the first pass left behind.
    archive.UnzipFileTo(target, !overwrite);
    archive.UnzipCloseFile();

    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(work, ec); it != fs::end(it);
         it.increment(ec)) {
        std::string name = it->path().lexically_relative(work).string();
        if (name == "1/2/3/t") {
            it.disable_recursion_pending();
            continue;
        }
        if (name != "in.zip" && name != "1" && name != "1/2" && name != "1/2/3") {
            std::fprintf(stderr, "written outside the target: %s\n", name.c_str());
            std::abort();
        }
    }
    fs::remove_all(work, ec);
    return 0;
}
