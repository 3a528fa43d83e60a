/*
 * Puts a files pane on a temporary documents folder with faked ports and a host that records what
 * it is asked. The host answers the pane's questions from public fields the test sets beforehand,
 * and appends its requests to lists the test reads afterwards. A test shapes the folder with
 * write() and age(), acts on the pane through rowOf(), and can compare two snapshot() results to
 * see what changed on disk.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/CurrentDirectory.h"
#include "files/FilesPane.h"
#include "files/FilesPaneHost.h"
#include "tests/support/FakeMediaStore.h"
#include "tests/support/FakeMountTable.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {

// The main screen's side of the files pane, recording what the pane asked of it.
class FakeFilesPaneHost final : public FilesPaneHost {
  public:
    std::vector<ActiveFile> activeDownloadFiles() const override { return jobs; }
    std::optional<std::string> extractionFolder() const override { return extraction; }
    void dropPlayStates(const std::string& key, bool below) override {
        dropped.emplace_back(key, below);
    }
    void movePlayStates(const std::vector<std::pair<std::string, std::string>>& m) override {
        // Appended, so the pairs of several calls run together in the order they came.
        moved.insert(moved.end(), m.begin(), m.end());
    }
    bool hideOpenIn() const override { return hideOpenInSetting; }
    void askToConvert(const FileInfo& entry) override {
        calls.push_back("convert " + entry.fullPath());
    }
    void askPlayOpenIn(const FileInfo& entry) override {
        calls.push_back("openin " + entry.fullPath());
    }
    void playMusic(const FileInfo& entry) override { calls.push_back("music " + entry.fullPath()); }
    void playVideo(const std::string& path) override { calls.push_back("video " + path); }
    void extractZip(const std::string& path) override { calls.push_back("zip " + path); }
    bool previewFile(const std::string& path) override {
        // Recorded even when previewWorks is false, so a test can see the attempt as well as the
        // refusal.
        calls.push_back("preview " + path);
        return previewWorks;
    }
    void openBatchPlay() override { calls.push_back("batch play"); }
    void resumeDownload(const std::string& path) override { calls.push_back("resume " + path); }

    std::vector<ActiveFile> jobs;
    std::optional<std::string> extraction;
    std::vector<std::pair<std::string, bool>> dropped;
    std::vector<std::pair<std::string, std::string>> moved;
    // The requests share one list as a word and a path, such as "zip " and the path, so their
    // order across kinds can be checked.
    std::vector<std::string> calls;
    bool hideOpenInSetting = true;
    bool previewWorks = true;
};

// Everything below a folder: relative path → kind and content, to show a refusal changed
// nothing.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::string relative = std::filesystem::relative(it->path(), root).string();
        // Tested before is_directory(), which follows links and would record a link to a folder as
        // "dir". The iterator does not descend into linked folders by default, so a link adds one
        // entry holding its target.
        if (it->is_symlink()) {
            tree[relative] = "link " + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "dir";
        } else {
            tree[relative] = "file " + TempDir::read(it->path().string());
        }
    }
    return tree;
}

// A documents folder in a temporary MELODRIFT_HOME with a pane on faked ports.
struct PaneFixture {
    PaneFixture()
        : documents(home / "Documents"),
          current(documents),
          pane(FilesPane::Ports{ui, loop, loop, mounts, store}, host, documents, current) {
        // The folder is made here, after current and pane have been constructed with its path.
        std::filesystem::create_directories(documents);
    }

    std::string write(const std::string& relative, const std::string& content) const {
        return home.write("Documents/" + relative, content);
    }
    std::string doc(const std::string& relative) const { return documents + "/" + relative; }
    // Sets a file's modification time `secondsAgo` before the virtual now.
    void age(const std::string& path, double secondsAgo) const {
        double when = loop.now() - secondsAgo;
        // Both the access and the modification time are set. With now at 1000.25 and secondsAgo
        // 0.5, when is 999.75, giving 999 seconds and 750000000 nanoseconds.
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
        times[0].tv_nsec = times[1].tv_nsec =
            static_cast<long>((when - static_cast<double>(static_cast<time_t>(when))) * 1e9);
        // For a symbolic link this dates the link itself, not its target.
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // The row index of the entry named `name`, or -1.
    int rowOf(const std::string& name) const {
        // Searches the pane's current list, so an index is good until that list changes.
        for (size_t i = 0; i < pane.files().size(); ++i)
            if (pane.files()[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // Members are built in this order, whatever the initializer list says: documents needs home,
    // and pane needs the ports, host and current. Being last, pane is also destroyed first, while
    // what it was given still exists.
    TempDir home;
    std::string documents;
    VirtualRunLoop loop;
    RecordingUI ui;
    FakeMountTable mounts;
    FakeMediaStore store;
    FakeFilesPaneHost host;
    CurrentDirectory current;
    FilesPane pane;
};

}  // namespace md::test
