#include "browser/LinkScanner.h"
#include "browser/LinkScannerHost.h"
#include "cli/Command.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace md::cli {
namespace {

// A saved page has no web view behind it: no cookies, no table to refresh.
class SavedPageHost final : public LinkScannerHost {
  public:
    std::optional<std::string> getCookie() override { return std::nullopt; }
    void reloadLinks() override {}
    void deleteLinkRow(std::size_t) override {}
    void queueParseWebView() override {}
};

// The page's bytes. A regular file is mapped (no copy, and no fresh memory to clear for a page
// of many megabytes); should that fail, and for other inputs (a pipe, standard input), it is
// read in chunks. Like other tools that map their input, a file truncated by someone else while
// it is scanned ends the process with SIGBUS.
class PageBytes {
  public:
    PageBytes() = default;
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    ~PageBytes() {
        if (mapped_) ::munmap(mapped_, mappedSize_);
    }

    bool read(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            auto size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                mapped_ = p;
                mappedSize_ = size;
                return true;
            }
        }
        char chunk[1 << 16];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            read_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::string_view view() const {
        if (mapped_) return {static_cast<const char*>(mapped_), mappedSize_};
        return read_;
    }

  private:
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string read_;
};

bool readPage(const std::string& path, PageBytes& page) {
    if (path == "-") return page.read(0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = page.read(fd);
    ::close(fd);
    return ok;
}

int runScan(Context& context, const std::vector<std::string>& args) {
    const Command& command = *findCommand("scan");
    std::optional<std::string> base;
    std::optional<std::string> path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--base") {
            if (i + 1 == args.size()) return usageError(command, "--base needs an address");
            base = args[++i];
        } else if (arg.starts_with("--base=")) {
            base = arg.substr(7);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(command, "unknown option " + arg);
        } else if (path) {
            return usageError(command, "too many arguments");
        } else {
            path = arg;
        }
    }
    if (!path) return usageError(command, "no page given");

    PageBytes page;
    if (!readPage(*path, page)) {
        std::fprintf(stderr, "melodrift scan: %s: cannot read the page\n", path->c_str());
        return 1;
    }
    SavedPageHost host;
    LinkScanner scanner(host, context.settings);
    scanner.parseHtml(page.view(), base.value_or(""));

    std::string out;
    for (const URLLink& link : scanner.links().items()) {
        out.append(link.link).append("\t").append(link.referer).append("\n");
        if (out.size() >= (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Half a million records would be freed one by one only for the process to end: end it now.
    std::_Exit(std::fflush(stdout) == 0 ? 0 : 1);
}

const CommandRegistration registration(
    {"scan", "[--base URL] FILE",
     "list the media links of a saved page (FILE, or - for standard input), one per line: the "
     "address, a tab, the referer; --base is the page's own address",
     runScan});

}  // namespace
}  // namespace md::cli
