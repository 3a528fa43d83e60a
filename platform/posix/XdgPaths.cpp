#include "platform/posix/XdgPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef MELODRIFT_RESOURCE_DIR
#define MELODRIFT_RESOURCE_DIR "resources"
#endif

namespace md {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string ensured(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// An installed program keeps its resources in ../share/melodrift beside it; one run from the
// build tree reads them from the checkout.
std::string resourcesDir() {
    std::string r = env("MELODRIFT_RESOURCES");
    if (!r.empty()) return r;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = program.parent_path().parent_path() / "share" / "melodrift";
        if (std::filesystem::is_regular_file(installed / "JSTools.js", ec))
            return installed.string();
    }
    return MELODRIFT_RESOURCE_DIR;
}

std::string xdg(const char* var, const char* fallbackBelowHome) {
    std::string v = env(var);
    // The XDG rules ignore relative paths.
    if (!v.empty() && v.front() == '/') return v;
    std::string home = env("HOME");
    if (home.empty()) home = "/tmp";
    return home + "/" + fallbackBelowHome;
}

// XDG_VIDEOS_DIR from user-dirs.dirs, as xdg-user-dir reads it: "$HOME/…" or an absolute path;
// the home folder's "Videos" when it is not set.
std::string userVideosDir() {
    std::string home = env("HOME");
    std::ifstream dirs(xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_VIDEOS_DIR=\"";
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME")) {
            found = home + value.substr(5);
        } else if (value.starts_with("/")) {
            found = value;
        }
    }
    if (!found.empty()) return found;
    return (home.empty() ? std::string("/tmp") : home) + "/Videos";
}

// True when `dir` is a folder (not a link) owned by this user that no other user may enter,
// creating it so when absent.
bool isOwnPrivateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A folder of this process's own, made once when the predictable one cannot be trusted.
const std::string& processTemporary(const std::string& stem) {
    static const std::string dir = [&stem] {
        std::string pattern = stem + "-XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    return dir;
}

}  // namespace

XdgPaths::XdgPaths(std::string home)
    : documents_(home + "/Documents"),
      library_(home + "/Library"),
      temporary_(home + "/tmp"),
      caches_(home + "/Library/Caches"),
      config_(home + "/config"),
      videos_(home + "/Videos/Melodrift"),
      resources_(resourcesDir()) {}

XdgPaths::XdgPaths() {
    std::string home = env("MELODRIFT_HOME");
    if (!home.empty()) {
        *this = XdgPaths(home);
        return;
    }
    std::string data = xdg("XDG_DATA_HOME", ".local/share") + "/melodrift";
    documents_ = data + "/Documents";
    library_ = data + "/Library";
    caches_ = xdg("XDG_CACHE_HOME", ".cache") + "/melodrift";
    config_ = xdg("XDG_CONFIG_HOME", ".config") + "/melodrift";
    videos_ = userVideosDir() + "/Melodrift";
    std::string runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/') {
        temporary_ = runtime + "/melodrift";
    } else {
        std::string tmp = env("TMPDIR");
        temporary_ =
            (tmp.empty() ? std::string("/tmp") : tmp) + "/melodrift-" + std::to_string(::getuid());
        sharedTemporary_ = true;
    }
    resources_ = resourcesDir();
}

std::string XdgPaths::documents() const { return ensured(documents_); }
std::string XdgPaths::library() const { return ensured(library_); }
std::string XdgPaths::temporary() const {
    if (!sharedTemporary_) return ensured(temporary_);
    // Checked on every call: the folder may be replaced while the application runs.
    if (isOwnPrivateFolder(temporary_)) return temporary_;
    return processTemporary(temporary_);
}
std::string XdgPaths::caches() const { return ensured(caches_); }
std::string XdgPaths::config() const { return ensured(config_); }
std::string XdgPaths::videos() const { return ensured(videos_); }
std::string XdgPaths::resources() const { return resources_; }

}  // namespace md
