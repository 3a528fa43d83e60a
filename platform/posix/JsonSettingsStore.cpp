#include "platform/posix/JsonSettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/FdIO.h"

namespace md {
namespace {

using json = nlohmann::json;

// Serialises access to the same file across processes; released when the descriptor closes.
// Writers take it exclusively and create the lock file; readers share it, and go without when
// no writer ever created it, so that reading creates nothing.
class FileLock {
  public:
    enum class Kind { Read, Write };

    FileLock(const std::string& path, Kind kind) {
        std::string lockPath = path + ".lock";
        fd_ = kind == Kind::Write ? ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                                  : ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) ::flock(fd_, kind == Kind::Write ? LOCK_EX : LOCK_SH);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

// Applies one change to `object` (null removes); false when it leaves the object as it was.
bool apply(json& object, std::string_view key, json value) {
    auto it = object.find(key);
    if (value.is_null()) {
        if (it == object.end()) return false;
        object.erase(it);
        return true;
    }
    if (it != object.end() && *it == value) return false;
    object[std::string(key)] = std::move(value);
    return true;
}

}  // namespace

struct JsonSettingsStore::FileContent {
    json object = json::object();
    bool damaged = false;
};

struct JsonSettingsStore::Values {
    json values = json::object();
    json defaults = json::object();

    // The stored value, else the registered default, else null.
    const json* lookup(std::string_view key) const {
        auto it = values.find(key);
        if (it != values.end()) return &*it;
        auto def = defaults.find(key);
        if (def != defaults.end()) return &*def;
        return nullptr;
    }
};

struct JsonSettingsStore::Value {
    json value;
};

namespace {

// The settings object a file's text holds; nothing when the text is damaged.
std::optional<json> parseObject(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
    bool tooDeep = false;
    // The parser itself keeps its nesting on the heap; refusing here keeps a deep document away
    // from the recursive writer and copies.
    json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (!opens || depth < JsonSettingsStore::kMaxDepth) return true;
        tooDeep = true;
        return false;
    };
    json parsed = json::parse(text, limitDepth, /*allow_exceptions=*/false);
    if (tooDeep || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(std::string filePath, Access access)
    : filePath_(std::move(filePath)), access_(access), json_(std::make_unique<Values>()) {
    if (!filePath_.empty()) json_->values = readFile().object;
}

JsonSettingsStore::~JsonSettingsStore() = default;

std::optional<std::string> JsonSettingsStore::parse(std::string_view text) {
    std::optional<json> parsed = parseObject(text);
    if (!parsed) return std::nullopt;
    return parsed->dump(-1, ' ', false, json::error_handler_t::replace);
}

JsonSettingsStore::FileContent JsonSettingsStore::readFile() {
    FileContent content;
    auto damaged = [&] {
        foundDamagedFile_ = true;
        content.damaged = true;
        return content;
    };
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? content : damaged();
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool folder = !regular && S_ISDIR(st.st_mode);
    std::string text;
    bool readAll = regular;
    while (readAll) {
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            readAll = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // A folder holds no settings to keep, and no write can replace it.
    if (folder) return content;
    if (!readAll) return damaged();
    auto parsed = parseObject(text);
    if (!parsed) return damaged();
    content.object = std::move(*parsed);
    return content;
}

bool JsonSettingsStore::writeFile(const FileContent& content) {
    static std::atomic<unsigned> counter{0};
    std::string text = content.object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::string temp = filePath_ + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A damaged file may hold every value the user had, a byte away from readable: it is never
    // replaced before it is kept.
    if (ok && content.damaged) {
        ok = ::rename(filePath_.c_str(), damagedCopyPath().c_str()) == 0;
        keptDamagedCopy_ = keptDamagedCopy_ || ok;
    }
    if (!ok || ::rename(temp.c_str(), filePath_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the renames themselves durable.
    int dir = ::open(std::filesystem::path(filePath_).parent_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void JsonSettingsStore::change(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    if (filePath_.empty() || access_ == Access::ReadOnly) {
        apply(json_->values, key, std::move(value.value));
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), ec);
    FileLock fileLock(filePath_, FileLock::Kind::Write);
    FileContent current = readFile();
    // Writing only real changes keeps a file another process is about to change untouched,
    // and a damaged file in place until a value actually has to go somewhere.
    lastWriteSucceeded_ = !apply(current.object, key, std::move(value.value)) || writeFile(current);
    json_->values = std::move(current.object);
}

void JsonSettingsStore::setAccess(Access access) {
    std::lock_guard lock(mutex_);
    access_ = access;
}

bool JsonSettingsStore::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteSucceeded_;
}

bool JsonSettingsStore::foundDamagedFile() const {
    std::lock_guard lock(mutex_);
    return foundDamagedFile_;
}

bool JsonSettingsStore::keptDamagedCopy() const {
    std::lock_guard lock(mutex_);
    return keptDamagedCopy_;
}

void JsonSettingsStore::synchronize() {
    std::lock_guard lock(mutex_);
    if (filePath_.empty()) return;
    FileLock fileLock(filePath_, FileLock::Kind::Read);
    json_->values = readFile().object;
}

bool JsonSettingsStore::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return json_->lookup(key) != nullptr;
}

bool JsonSettingsStore::getBool(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = json_->lookup(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return false;
}

std::int64_t JsonSettingsStore::getInteger(std::string_view key) const {
    using Limits = std::numeric_limits<std::int64_t>;
    std::lock_guard lock(mutex_);
    const json* v = json_->lookup(key);
    if (!v) return 0;
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(Limits::max()) ? Limits::max()
                                                             : static_cast<std::int64_t>(n);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        // Converting a double outside the integer range is undefined: such a value reads as the
        // nearest end, and one that is no number at all as absent.
        double d = v->get<double>();
        if (!std::isfinite(d)) return 0;
        if (d >= 0x1p63) return Limits::max();
        if (d < -0x1p63) return Limits::min();
        return static_cast<std::int64_t>(d);
    }
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return 0;
}

double JsonSettingsStore::getDouble(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = json_->lookup(key);
    if (!v || !v->is_number()) return 0;
    return v->get<double>();
}

std::optional<std::string> JsonSettingsStore::getString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = json_->lookup(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<SettingsStore::StringList> JsonSettingsStore::getStringList(
    std::string_view key) const {
    std::lock_guard lock(mutex_);
    const json* v = json_->lookup(key);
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
    const json* v = json_->lookup(key);
    if (!v || !v->is_object()) return std::nullopt;
    Dictionary out;
    for (const auto& [k, item] : v->items()) {
        if (!item.is_string()) return std::nullopt;
        out.emplace(k, item.get<std::string>());
    }
    return out;
}

void JsonSettingsStore::setBool(std::string_view key, bool value) { change(key, {value}); }
void JsonSettingsStore::setInteger(std::string_view key, std::int64_t value) {
    change(key, {value});
}
void JsonSettingsStore::setDouble(std::string_view key, double value) { change(key, {value}); }
void JsonSettingsStore::setString(std::string_view key, std::string_view value) {
    change(key, {std::string(value)});
}
void JsonSettingsStore::setStringList(std::string_view key, const StringList& value) {
    change(key, {json(value)});
}
void JsonSettingsStore::setDictionary(std::string_view key, const Dictionary& value) {
    change(key, {json(value)});
}
void JsonSettingsStore::remove(std::string_view key) { change(key, {nullptr}); }

void JsonSettingsStore::registerDefaultString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    json_->defaults[std::string(key)] = std::string(value);
}

}  // namespace md
