// Copy block size of zip extraction: the whole benchmark archive extracted with blocks of 4 KiB
// up to 256 KiB. CPU time (user + system) shows the cost of the smaller blocks' extra calls;
// wall time is mostly the page cache's write-back, unless MELODRIFT_BENCH_OUT names a folder in
// memory (/dev/shm).
//   MELODRIFT_BENCH_ZIP=build-bench/unzip/site.zip build-bench/build/bin/bench_unzip_blocks
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/ZipArchive.h"

namespace {

void BM_ExtractWithBlock(benchmark::State& state) {
    const char* zip = std::getenv("MELODRIFT_BENCH_ZIP");
    if (!zip || !std::filesystem::exists(zip)) {
        state.SkipWithError("set MELODRIFT_BENCH_ZIP to the archive bench/unzip.sh makes");
        return;
    }
    const char* out = std::getenv("MELODRIFT_BENCH_OUT");
    std::string folder =
        (out ? std::filesystem::path(out) : std::filesystem::path(zip).parent_path()) / "blocks";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        state.ResumeTiming();
        md::ZipArchive archive;
        archive.setBlockSize(static_cast<size_t>(state.range(0)));
        archive.UnzipOpenFile(zip);
        benchmark::DoNotOptimize(archive.UnzipFileTo(folder, true));
        archive.UnzipCloseFile();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(zip)));
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ExtractWithBlock)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
