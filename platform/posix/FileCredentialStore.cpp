/*
 * Keeps credentials as one JSON object of strings in a file. Nothing is cached: get, set and
 * remove each load the whole file through read(), and the two that change it hand the full map to
 * write(), which swaps in a new file by rename. A read that yields no map at all means the store
 * is unavailable, which stays distinct from an empty map.
 */
#include "platform/posix/FileCredentialStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/FdIO.h"

namespace md {
namespace {

constexpr mode_t kOwnerOnly = 0600;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::optional<FileCredentialStore::Entries> FileCredentialStore::read() const {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG check below
    // then turns it away.
    Fd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // Under O_NOFOLLOW a symbolic link fails with ELOOP and counts as no file. The rename in
        // write() later replaces the link itself, not its target.
        if (errno == ENOENT || errno == ELOOP) return Entries{};
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    // Somebody else's file in our folder holds nothing we wrote.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return Entries{};
    if ((info.st_mode & 07777) != kOwnerOnly && ::fchmod(fd.get(), kOwnerOnly) != 0)
        return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > kMaxFileBytes)
        return Entries{};
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (!text.empty() && !readExact(fd.get(), text.data(), text.size())) return Entries{};
    // With exceptions off, malformed text gives a discarded value, which fails the is_object()
    // test and so reads as empty.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    Entries entries;
    if (!parsed.is_object()) return entries;
    for (const auto& [key, value] : parsed.items())
        if (value.is_string()) entries.emplace(key, value.get<std::string>());
    return entries;
}

bool FileCredentialStore::write(const Entries& entries) const {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path path(path_);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : entries) object[key] = value;
    const std::string text =
        object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The process id separates processes and the counter separates calls within one: process 42
    // writing "c.json" first uses "c.json.tmp.42.0".
    const std::string temp =
        path_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    bool ok;
    {
        Fd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
        if (fd.get() < 0) return false;
        // The umask may have taken bits away; the mode is exactly owner-only either way, before a
        // byte is written.
        ok = ::fchmod(fd.get(), kOwnerOnly) == 0 && writeAll(fd.get(), text.data(), text.size()) &&
             ::fsync(fd.get()) == 0;
    }
    // The rename comes after fsync, so the final name never points to contents that have not been
    // flushed.
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

Credential FileCredentialStore::get(std::string_view key) {
    auto entries = read();
    if (!entries) return Credential::unavailable();
    auto found = entries->find(key);
    if (found == entries->end()) return Credential::absent();
    return Credential::found(found->second);
}

bool FileCredentialStore::set(std::string_view key, std::string_view value) {
    auto entries = read();
    // Going on with an empty map here would overwrite entries that exist but could not be read.
    if (!entries) return false;
    (*entries)[std::string(key)] = value;
    return write(*entries);
}

bool FileCredentialStore::remove(std::string_view key) {
    auto entries = read();
    if (!entries) return false;
    auto found = entries->find(key);
    if (found == entries->end()) {
        // An ignored file of somebody else's stays until a change replaces it.
        return true;
    }
    entries->erase(found);
    return write(*entries);
}

}  // namespace md
