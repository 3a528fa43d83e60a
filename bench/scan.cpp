// The page scan on generated pages, in memory: a page dense with links, a page with no pattern
// at all and a listing of one link a line in running text. `bench_scan --write-pages DIR MB`
// writes the same three pages as files for the whole-process comparison with grep (scan.sh).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/LinkScanner.h"
#include "browser/LinkScannerHost.h"
#include "platform/posix/JsonSettingsStore.h"

namespace {

constexpr const char* kReferer = "http://bench.example/music/index.html";

class NullHost final : public md::LinkScannerHost {
  public:
    std::optional<std::string> getCookie() override { return std::string("sid=1"); }
    void reloadLinks() override {}
    void deleteLinkRow(std::size_t) override {}
    void queueParseWebView() override {}
};

// Deterministic, so every run scans the same bytes.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// An index page: list items with links, three in five to media files, one in ten a repeat of
// an earlier one, one in ten an absolute address with a query.
std::string densePage(std::size_t size) {
    static const char* const kExtensions[] = {"mp3", "mp4", "m4a", "mov", "flv", "zip"};
    std::string page =
        "<!DOCTYPE html>\n<html><head><title>Index of /music</title></head><body><ul>\n";
    Random random;
    std::vector<std::string> recent(1000);  // media links already on the page, for repeats
    std::uint64_t item = 0;
    char line[256];
    while (page.size() < size) {
        std::uint32_t r = random.next();
        std::uint32_t kind = r % 10;
        ++item;
        auto number = static_cast<unsigned long long>(item);
        if (kind < 6) {
            std::string& link = recent[item % recent.size()];
            std::snprintf(line, sizeof line, "/media/album-%u/track-%llu.%s", r % 97, number,
                          kExtensions[(r >> 8) % 6]);
            link = line;
            std::snprintf(line, sizeof line, "<li><a href=\"%s\">Track %llu</a></li>\n",
                          link.c_str(), number);
        } else if (kind < 8) {
            std::snprintf(line, sizeof line, "<li><a href=\"/page/%llu.html\">Page</a></li>\n",
                          number);
        } else if (kind == 8 && !recent[r % recent.size()].empty()) {
            std::snprintf(line, sizeof line, "<li><a href=\"%s\">Again</a></li>\n",
                          recent[r % recent.size()].c_str());
        } else {
            std::snprintf(line, sizeof line,
                          "<li><a href=\"http://cdn.example.com/v/%llu.mp4?sig=%u\">Mirror</a>"
                          "</li>\n",
                          number, r);
        }
        page += line;
    }
    page += "</ul></body></html>\n";
    return page;
}

// Running text in paragraphs and plain tags, without quotes: no byte pattern of the scan, but
// the letter pairs that start patterns ("em", "vi", "wa", "hr") are frequent.
std::string emptyPage(std::size_t size) {
    static const char* const kWords[] = {
        "lorem", "ipsum",    "dolor",  "sit",     "amet",    "tempor", "incididunt", "labore",
        "magna", "aliqua",   "veniam", "nostrud", "the",     "video",  "was",        "shown",
        "with",  "emphasis", "on",     "three",   "views",   "and",    "members",    "watched",
        "every", "review",   "of",     "its",     "chapter", "in",     "water",      "however"};
    std::string page = "<!DOCTYPE html>\n<html><head><title>Essay</title></head><body>\n";
    Random random;
    std::size_t words = 0;
    while (page.size() < size) {
        if (words % 80 == 0) page += words % 800 == 0 ? "</p>\n<h2>Part</h2>\n<p>" : "</p>\n<p>";
        page += kWords[random.next() % std::size(kWords)];
        page += ' ';
        ++words;
    }
    page += "</p></body></html>\n";
    return page;
}

// What a search result or a long directory listing makes: `links` lines, one media link each,
// the rest of each line running text, together `size` bytes.
std::string listingPage(std::size_t size, std::size_t links) {
    static const char* const kExtensions[] = {"mp3", "mp4", "m4a", "mov", "flv", "zip"};
    std::string page = "<!DOCTYPE html>\n<html><head><title>Results</title></head><body>\n";
    const std::string words = emptyPage(1 << 16);
    std::size_t line = size / links;
    Random random;
    char link[256];
    for (std::size_t item = 0; item < links; ++item) {
        std::uint32_t r = random.next();
        std::snprintf(link, sizeof link,
                      "<p><a href=\"http://files.example.org/archive/%u/collection-%zu/"
                      "item-%zu.%s\">Item %zu</a> ",
                      r % 1000, item / 100, item, kExtensions[r % 6], item);
        std::size_t start = page.size();
        page += link;
        std::size_t from = 200 + r % (words.size() - 200 - line);
        page.append(words, from, line - std::min(line, page.size() - start) - 5);
        page += "</p>\n";
    }
    page += "</body></html>\n";
    return page;
}

void scanPage(benchmark::State& state, const std::string& page) {
    NullHost host;
    md::JsonSettingsStore settings;
    std::size_t found = 0;
    for (auto _ : state) {
        md::LinkScanner scanner(host, settings);
        scanner.parseHtml(page, kReferer);
        found = scanner.links().size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["links"] = static_cast<double>(found);
}

void BM_ScanDensePage(benchmark::State& state) {
    static const std::string page = densePage(16 << 20);
    scanPage(state, page);
}
BENCHMARK(BM_ScanDensePage)->Unit(benchmark::kMillisecond);

void BM_ScanEmptyPage(benchmark::State& state) {
    static const std::string page = emptyPage(16 << 20);
    scanPage(state, page);
}
BENCHMARK(BM_ScanEmptyPage)->Unit(benchmark::kMillisecond);

void BM_ScanListingPage(benchmark::State& state) {
    static const std::string page = listingPage(16 << 20, 32'000);
    scanPage(state, page);
}
BENCHMARK(BM_ScanListingPage)->Unit(benchmark::kMillisecond);

// A rescan of a page whose links are all listed already: the duplicate test on every link.
void BM_RescanDensePage(benchmark::State& state) {
    static const std::string page = densePage(16 << 20);
    NullHost host;
    md::JsonSettingsStore settings;
    md::LinkScanner scanner(host, settings);
    scanner.parseHtml(page, kReferer);
    for (auto _ : state) scanner.parseHtml(page, kReferer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RescanDensePage)->Unit(benchmark::kMillisecond);

bool writeFile(const std::string& path, const std::string& data) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write-pages") {
        std::size_t size = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)) << 20;
        std::string dir = argv[2];
        if (!writeFile(dir + "/dense.html", densePage(size)) ||
            !writeFile(dir + "/empty.html", emptyPage(size)) ||
            !writeFile(dir + "/listing.html", listingPage(size, size / 524))) {
            std::fprintf(stderr, "bench_scan: cannot write the pages to %s\n", dir.c_str());
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
