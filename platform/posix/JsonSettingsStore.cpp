#include "platform/posix/JsonSettingsStore.h"

#include "platform/FdIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace md {
namespace {

using json = nlohmann::json;

// Serialises writers of the same file across processes; released when the descriptor closes.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

JsonSettingsStore::JsonSettingsStore(std::string filePath) : filePath_(std::move(filePath)) {
    if (!filePath_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), ec);
        values_ = readFile();
    }
}

json JsonSettingsStore::readFile() const {
    std::ifstream in(filePath_, std::ios::binary);
    if (!in) return json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    json parsed = json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return json::object();
    return parsed;
}

bool JsonSettingsStore::writeFile(const json& object) const {
    static std::atomic<unsigned> counter{0};
    std::string text = object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::string temp = filePath_ + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), filePath_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(std::filesystem::path(filePath_).parent_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

const json* JsonSettingsStore::lookup(std::string_view key) const {
    auto it = values_.find(key);
    if (it != values_.end()) return &*it;
    auto def = defaults_.find(key);
    if (def != defaults_.end()) return &*def;
    return nullptr;
}

void JsonSettingsStore::change(std::string_view key, json value) {
    std::lock_guard lock(mutex_);
    if (filePath_.empty()) {
        if (value.is_null())
            values_.erase(std::string(key));
        else
            values_[std::string(key)] = std::move(value);
        return;
    }
    FileLock fileLock(filePath_);
    json merged = readFile();
    if (value.is_null())
        merged.erase(std::string(key));
    else
        merged[std::string(key)] = std::move(value);
    lastWriteSucceeded_ = writeFile(merged);
    values_ = std::move(merged);
}

bool JsonSettingsStore::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteSucceeded_;
}

void JsonSettingsStore::synchronize() {
    std::lock_guard lock(mutex_);
    if (filePath_.empty()) return;
    FileLock fileLock(filePath_);
    values_ = readFile();
}

bool JsonSettingsStore::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookup(key) != nullptr;
}

bool JsonSettingsStore::getBool(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return false;
}

std::int64_t JsonSettingsStore::getInteger(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) return static_cast<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return 0;
}

double JsonSettingsStore::getDouble(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v || !v->is_number()) return 0;
    return v->get<double>();
}

std::optional<std::string> JsonSettingsStore::getString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<SettingsStore::StringList> JsonSettingsStore::getStringList(
    std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v || !v->is_array()) return std::nullopt;
    StringList out;
    for (const auto& item : *v) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<SettingsStore::Dictionary> JsonSettingsStore::getDictionary(
    std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = lookup(key);
    if (!v || !v->is_object()) return std::nullopt;
    Dictionary out;
    for (const auto& [k, item] : v->items()) {
        if (!item.is_string()) return std::nullopt;
        out.emplace(k, item.get<std::string>());
    }
    return out;
}

void JsonSettingsStore::setBool(std::string_view key, bool value) { change(key, value); }
void JsonSettingsStore::setInteger(std::string_view key, std::int64_t value) { change(key, value); }
void JsonSettingsStore::setDouble(std::string_view key, double value) { change(key, value); }
void JsonSettingsStore::setString(std::string_view key, std::string_view value) {
    change(key, std::string(value));
}
void JsonSettingsStore::setStringList(std::string_view key, const StringList& value) {
    change(key, json(value));
}
void JsonSettingsStore::setDictionary(std::string_view key, const Dictionary& value) {
    change(key, json(value));
}
void JsonSettingsStore::remove(std::string_view key) { change(key, nullptr); }

void JsonSettingsStore::registerDefaultString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    defaults_[std::string(key)] = std::string(value);
}

}  // namespace md
