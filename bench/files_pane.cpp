// The files pane's refresh on a folder of 10,000 files: the listing read anew, then the first 50
// rows built with the header and the disk footer, as a redraw of the top of the table does
// (target: under 50 ms). The folder is generated in a temporary folder, or taken from
// MELODRIFT_BENCH_LS_DIR (bench/ls.sh passes the one it compares `ls -l` on).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/CurrentDirectory.h"
#include "files/FilesPane.h"
#include "files/FilesPaneHost.h"
#include "platform/MediaStore.h"
#include "platform/posix/ProcMountTable.h"
#include "platform/posix/SystemClock.h"
#include "platform/posix/TerminalUI.h"
#include "platform/posix/ThreadRunLoop.h"

namespace {

constexpr int kFiles = 10000;
constexpr size_t kRowsDrawn = 50;

class IdleHost final : public md::FilesPaneHost {
  public:
    std::vector<ActiveFile> activeDownloadFiles() const override { return {}; }
    std::optional<std::string> extractionFolder() const override { return std::nullopt; }
    void dropPlayStates(const std::string&, bool) override {}
    void movePlayStates(const std::vector<std::pair<std::string, std::string>>&) override {}
    bool hideOpenIn() const override { return true; }
    void askToConvert(const md::FileInfo&) override {}
    void askPlayOpenIn(const md::FileInfo&) override {}
    void playMusic(const md::FileInfo&) override {}
    void playVideo(const std::string&) override {}
    void extractZip(const std::string&) override {}
    bool previewFile(const std::string&) override { return false; }
    void openBatchPlay() override {}
};

class NoStore final : public md::MediaStore {
  public:
    bool isCompatible(const std::string&) override { return false; }
    void saveVideo(const std::string&, Done) override {}
};

// A documents folder holding "big" with kFiles small files of mixed kinds; removed at exit.
struct GeneratedFolder {
    GeneratedFolder() {
        if (const char* given = std::getenv("MELODRIFT_BENCH_LS_DIR")) {
            folder = given;
            documents = std::filesystem::path(folder).parent_path().string();
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "melodrift-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        owned = pattern;
        documents = owned + "/Documents";
        folder = documents + "/big";
        std::filesystem::create_directories(folder);
        static const char* const kNames[] = {"song-%05d.mp3", "clip-%05d.mp4", "notes-%05d.txt"};
        char name[64];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, kNames[i % 3], i);
            int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, name, 16) != 16) std::abort();
            ::close(fd);
        }
    }
    ~GeneratedFolder() {
        std::error_code ec;
        if (!owned.empty()) std::filesystem::remove_all(owned, ec);
    }
    std::string owned;
    std::string documents;
    std::string folder;
};

void BM_FilesPaneRefreshAndFirstRows(benchmark::State& state) {
    static GeneratedFolder generated;
    md::ThreadRunLoop loop;
    md::SystemClock clock;
    md::TerminalUI ui(loop);
    md::ProcMountTable mounts;
    NoStore store;
    IdleHost host;
    md::CurrentDirectory current(generated.folder);
    md::FilesPane pane(md::FilesPane::Ports{ui, loop, clock, mounts, store}, host,
                       generated.documents, current);
    for (auto _ : state) {
        pane.readDocumentsDir();
        benchmark::DoNotOptimize(pane.headerText());
        benchmark::DoNotOptimize(pane.footerText());
        for (size_t row = 0; row < kRowsDrawn && row < pane.rowCount(); ++row)
            benchmark::DoNotOptimize(pane.row(row));
    }
    state.counters["entries"] = static_cast<double>(pane.rowCount());
}
BENCHMARK(BM_FilesPaneRefreshAndFirstRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
