#include "downloads/StreamDownloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/SettingsKeys.h"
#include "conversion/MediaTools.h"
#include "downloads/CookieScope.h"
#include "downloads/DownloadFileName.h"
#include "downloads/FileDownload.h"
#include "downloads/PointerParsers.h"
#include "downloads/ResolutionChain.h"
#include "downloads/SegmentJoiner.h"
#include "downloads/SegmentKind.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/FdIO.h"
#include "platform/RunLoop.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"

namespace md {
namespace {

constexpr const char* kJoiningFormat = "Joining %s. Please wait.";
constexpr const char* kLiveFormat = "live stream: saved the %zu segments available";
constexpr const char* kMissingMessage = "Not joined: segments are missing";
constexpr const char* kPlaylistFailed = "The stream's playlist could not be downloaded.";
constexpr const char* kSoundFailed = "The stream's sound could not be downloaded.";
constexpr const char* kNoMedia = "No media found in the stream.";
constexpr const char* kFolderFailed = "The stream's folder could not be created.";
constexpr const char* kBadRange = "The stream's playlist names a byte range that cannot be.";
constexpr const char* kTooLargeFormat = "A segment of the stream is too large: %s";
constexpr const char* kInitNotMedia = "The stream's init section is not media.";
constexpr const char* kKeptAsTsFormat = "kept as TS: it could not be copied into an MP4: %s";
constexpr const char* kEncryptedKeptFormat = "; the segments kept in %s are encrypted";
constexpr std::string_view kPlaylistHeader = "#EXTM3U";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kAudioPart = ".audio";
constexpr const char* kVideoPart = ".video";
constexpr std::size_t kKeySize = 16;
constexpr std::string_view kNotMediaExtensions[] = {"txt", "htm",  "html", "xml", "json", "js",
                                                    "css", "m3u",  "m3u8", "vtt", "srt",  "webvtt",
                                                    "jpg", "jpeg", "png",  "gif", "key",  "pdf"};

// The extension of an address's path, lower-cased; empty when none.
std::string addressExtension(const std::string& address) {
    auto url = Url::parse(address);
    std::string last = url ? url->lastPathComponent() : address;
    return asciiLower(DownloadFileName::extension(last));
}

std::string lastComponent(const std::string& address) {
    auto url = Url::parse(address);
    return url ? url->lastPathComponent() : address;
}

std::string addressStem(const std::string& address) {
    auto url = Url::parse(address);
    std::string last = url ? url->lastPathComponent() : std::string();
    if (last == "/") last.clear();
    std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) last.resize(dot);
    return last;
}

std::string stemOf(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Names of what is plainly no segment: text, pages, pictures, playlists.
bool isNotMedia(const std::string& address) {
    std::string ext = addressExtension(address);
    for (std::string_view other : kNotMediaExtensions)
        if (ext == other) return true;
    return false;
}

// Moves a joined file to the name of the kind its bytes show, never over another file; where
// that cannot be, it keeps the name it has.
std::string renameTo(const std::string& path, const std::string& parent, const std::string& stem,
                     const std::string& kind) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string target = parent + "/" + FileUtils::generateFilename(stem + "." + kind, parent);
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return target;
        }
        if (errno != EEXIST) break;
    }
    return path;
}

// The file a stream of these segments joins into, by the first segment's address.
std::string joinedExtension(const std::string& firstSegment, bool hasMap) {
    std::string ext = addressExtension(firstSegment);
    if (ext == "aac" || ext == "m4a" || ext == "mp3") return ext;
    if (hasMap || ext == "m4s" || ext == "mp4" || ext == "m4v") return "mp4";
    return "ts";
}

bool writeNewFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0) written = false;
    if (!written) ::unlink(path.c_str());
    return written;
}

// Text of a playlist of any kind, which is never a stream's media.
bool isPlaylistText(std::string_view bytes) {
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    return bytes.starts_with(kPlaylistHeader);
}

std::string entryAddress(const std::string& line, const std::string& playlist,
                         const std::optional<std::string>& page) {
    return PointerParsers::entryAddress(
        line, playlist, page ? std::optional<std::string_view>(*page) : std::nullopt);
}

std::string formatText(const char* format, const std::string& text) {
    char out[1024];
    std::snprintf(out, sizeof out, format, text.c_str());
    return out;
}

// Why a joined file does not pass for the stream, or "". Its picture sets its length (its sound,
// when it has no picture): short clips' sound often runs on past the picture, as the source's
// did.
std::string playsAsListed(const MediaTools::Probe& probe, double expected) {
    if (!probe.ok) return "the joined file does not play: " + probe.error;
    std::int64_t length =
        probe.videoStreams > 0 ? probe.videoMicroseconds : probe.audioMicroseconds;
    double seconds = static_cast<double>(length) / 1e6;
    if (expected > 0 &&
        std::fabs(seconds - expected) > StreamDownloads::kDurationTolerance * expected)
        return formatText(
            "the joined file plays %s",
            std::to_string(seconds) + " s of the playlist's " + std::to_string(expected) + " s");
    return {};
}

std::string formatSize(const char* format, std::size_t count) {
    char text[128];
    std::snprintf(text, sizeof text, format, count);
    return text;
}

}  // namespace

struct StreamDownloads::Track {
    bool sound = false;  // the separate sound of a stream
    std::string playlistUrl;
    HlsPlaylist playlist;
    std::vector<std::size_t> taken;  // indexes of the segments taken as media
    std::vector<std::string> urls;   // their absolute addresses
    std::vector<std::optional<SegmentCipher::Block>> keys;  // per playlist key
    // Per init section of the playlist: its bytes once fetched, then its file ("" when no taken
    // segment needs it).
    std::vector<std::optional<std::string>> inits;
    std::vector<std::string> initFiles;
    std::string ext;     // what the segments' names suggest the joined file is
    std::string folder;  // the batch folder, absolute
    bool ranged = false;
    // Per taken segment: its job, or for byte ranges the file fetched here ("" when it failed).
    std::vector<std::shared_ptr<FileDownload>> jobs;
    std::vector<bool> dropped;
    std::vector<std::optional<std::string>> files;
    // Addresses the track claimed for the chain.
    std::set<std::string> claimed;
    // The largest segment that arrived so far, in bytes.
    std::int64_t largestSegment = 0;
    bool segmentsStarted = false;
    bool joining = false;
    std::string joinedPath;

    // The most a segment whose server gives no length may hold.
    std::int64_t unannouncedLimit() const {
        if (largestSegment <= 0) return kMaxSegmentBytes;
        return std::min(kMaxSegmentBytes, largestSegment * kSegmentGrowth);
    }
    double duration() const {
        double total = 0;
        for (std::size_t index : taken) total += playlist.segments[index].duration;
        return total;
    }
    std::string segmentPath(std::size_t i) const {
        if (ranged) return files[i].value_or("");
        return jobs[i] && jobs[i]->status() == FileDownload::kComplete ? jobs[i]->filePath() : "";
    }
};

struct StreamDownloads::Stream {
    std::uint64_t id = 0;
    bool ended = false;
    std::string playlistUrl;  // the address the user downloaded
    std::optional<std::string> cookie;
    std::optional<std::string> preferredName;
    std::optional<std::string> page;
    std::shared_ptr<ResolutionChain> chain;
    // The address the cookie belongs with: the playlist's, which the job fetched with it.
    std::string cookieSite;
    std::string parent;  // the folder the playlist was downloaded into
    std::string name;    // of the batch folder, and so of the joined file
    // Master playlists.
    HlsPlaylist master;
    std::string masterUrl;
    std::string variantUrl;
    std::string fallbackUrl;
    std::string soundUrl;
    std::map<std::string, SegmentCipher::Block> keyCache;
    Track main;
    std::unique_ptr<Track> sound;
};

StreamDownloads::StreamDownloads(Ports ports, Host host) : ports_(ports), host_(std::move(host)) {}

StreamDownloads::~StreamDownloads() {
    alive_.end();
    stopWorkers_ = true;
    for (auto& [worker, done] : workers_)
        if (worker.joinable()) worker.join();
    fetches_.clear();
}

void StreamDownloads::post(std::uint64_t streamId, std::function<void(Stream&)> task) {
    ports_.loop.post([this, alive = alive_.watch(), streamId, task = std::move(task)] {
        if (!alive) return;
        auto it = streams_.find(streamId);
        if (it != streams_.end() && !it->second->ended) task(*it->second);
    });
}

bool StreamDownloads::busy() const {
    return std::any_of(streams_.begin(), streams_.end(),
                       [](const auto& entry) { return !entry.second->ended; });
}

bool StreamDownloads::claim(Stream& stream, Track& track, const std::string& address) {
    if (track.claimed.count(address)) return true;
    if (!stream.chain->claim(address)) return false;
    track.claimed.insert(address);
    return true;
}

bool StreamDownloads::takeOver(FileDownload& job, const std::string& data,
                               const std::optional<std::string>& page,
                               const std::shared_ptr<ResolutionChain>& chain) {
    if (!HlsPlaylist::isStream(data)) return false;
    HlsPlaylist playlist = HlsPlaylist::parse(data);
    std::string address = job.urlString();
    auto stream = std::make_unique<Stream>();
    if (playlist.isMaster()) {
        std::vector<std::string> best = PointerParsers::parseM3U(
            data, address, page ? std::optional<std::string_view>(*page) : std::nullopt);
        if (best.size() != 1) return false;
        stream->variantUrl = best.front();
        // The next best variant, should the best one fail: the highest other bandwidth, the
        // first among equals.
        std::int64_t fallbackBandwidth = 0;
        for (const auto& variant : playlist.variants) {
            std::string absolute = entryAddress(variant.uri, address, page);
            if (absolute == stream->variantUrl) continue;
            if (variant.bandwidth > fallbackBandwidth) {
                fallbackBandwidth = variant.bandwidth;
                stream->fallbackUrl = absolute;
            }
        }
        stream->master = std::move(playlist);
        stream->masterUrl = address;
    } else {
        // Byte-range addresses of the "/range/" kind already stand for one whole file.
        for (const auto& segment : playlist.segments)
            if (segment.uri.find("/range/") != std::string::npos) return false;
    }
    stream->id = nextId_++;
    stream->playlistUrl = job.originalURLString();
    stream->chain = chain ? chain : std::make_shared<ResolutionChain>(address);
    stream->cookie = job.cookie();
    stream->cookieSite = address;
    stream->preferredName = job.preferredName();
    stream->page = page;
    stream->parent = job.path();
    stream->main.playlistUrl = address;
    stream->name = stemOf(job.fileName());
    job.deleteOwnFile();
    job.setReferer(address);
    Stream& started = *stream;
    streams_[stream->id] = std::move(stream);
    if (host_.currentFolderChanged) ports_.loop.post(host_.currentFolderChanged);
    if (started.master.isMaster())
        fetchVariant(started, false);
    else
        startTrack(started, started.main, data);
    return true;
}

void StreamDownloads::fetch(const std::string& url, const Stream& stream,
                            const std::string& referer, std::optional<HlsPlaylist::ByteRange> range,
                            std::size_t limit,
                            std::function<void(std::optional<std::string>)> done) {
    // The playlist's ranges are within reach of an offset, so their ends can be added up.
    if (range && static_cast<std::uint64_t>(range->length) > limit) return done(std::nullopt);
    UrlRequest request;
    request.url = url;
    request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
    request.timeoutSeconds = FileDownload::kTimeoutSeconds;
    if (!ports_.userAgent.empty()) request.headers.set("User-Agent", ports_.userAgent);
    if (!referer.empty()) request.headers.set("Referer", referer);
    std::optional<std::string> cookie =
        CookieScope::cookieFor(stream.cookieSite, url, stream.cookie);
    if (cookie && !cookie->empty()) request.headers.set("Cookie", *cookie);
    if (range) {
        char value[64];
        std::snprintf(value, sizeof value, "bytes=%" PRId64 "-%" PRId64, range->offset,
                      range->offset + range->length - 1);
        request.headers.set("Range", value);
    }
    std::uint64_t id = nextFetch_++;
    struct State {
        std::string body;
        bool ok = true;
        // The server ignored the range and sends the whole file: what comes before the range is
        // read and let go, never held.
        bool whole = false;
        std::int64_t skipped = 0;
        bool over = false;
    };
    auto state = std::make_shared<State>();
    auto end = [this, id, state, range, done = std::move(done),
                alive = alive_.watch()](bool finished) {
        if (state->over) return;
        state->over = true;
        // The connection is still inside its own callback: let it go from the loop.
        ports_.loop.post([this, id, alive] {
            if (alive) fetches_.erase(id);
        });
        if (!finished || !state->ok) return done(std::nullopt);
        if (range && state->body.size() != static_cast<std::size_t>(range->length))
            return done(std::nullopt);
        done(std::move(state->body));
    };
    auto shared = std::make_shared<decltype(end)>(std::move(end));
    UrlLoaderCallbacks callbacks;
    callbacks.onResponse = [state, range, shared](const UrlResponse& response) {
        if (response.isHttp() && response.statusCode >= 400) state->ok = false;
        if (range && response.statusCode == 206) {
            std::string value = response.headers.get("Content-Range").value_or("");
            std::int64_t start = -1;
            if (std::sscanf(value.c_str(), "bytes %" SCNd64 "-", &start) != 1 ||
                start != range->offset)
                state->ok = false;
        } else if (range) {
            state->whole = true;
            std::int64_t end = range->offset + range->length;
            std::int64_t length = response.expectedContentLength;
            // Too short to hold the range, or too much to read through to it.
            if ((length >= 0 && length < end) || end > kMaxSegmentBytes) state->ok = false;
        }
        if (!state->ok) (*shared)(true);
    };
    callbacks.onData = [state, range, limit, shared](std::string_view data) {
        if (!state->ok || state->over) return;
        if (state->whole) {
            auto skip = static_cast<std::size_t>(std::min<std::int64_t>(
                range->offset - state->skipped, static_cast<std::int64_t>(data.size())));
            state->skipped += static_cast<std::int64_t>(skip);
            data.remove_prefix(skip);
            std::size_t wanted = static_cast<std::size_t>(range->length) - state->body.size();
            state->body.append(data.substr(0, wanted));
            // The rest of the file is not needed.
            if (state->body.size() == static_cast<std::size_t>(range->length)) (*shared)(true);
            return;
        }
        std::size_t cap = range ? static_cast<std::size_t>(range->length) : limit;
        if (state->body.size() + data.size() > cap) {
            state->ok = false;
            (*shared)(true);
            return;
        }
        state->body.append(data);
    };
    callbacks.onFinish = [shared] { (*shared)(true); };
    callbacks.onFailure = [shared](const UrlError&) { (*shared)(false); };
    fetches_[id] = ports_.loader.start(std::move(request), std::move(callbacks));
}

void StreamDownloads::fetchVariant(Stream& stream, bool fallback) {
    std::string url = fallback ? stream.fallbackUrl : stream.variantUrl;
    if (!stream.chain->claim(url)) {
        // The master names itself, or what the download fetched already.
        if (!fallback && !stream.fallbackUrl.empty()) return fetchVariant(stream, true);
        return fail(stream, kNoMedia);
    }
    fetch(url, stream, stream.masterUrl, std::nullopt, kMaxSmallFetch,
          [this, id = stream.id, fallback, url](std::optional<std::string> body) {
              post(id, [this, fallback, url, body = std::move(body)](Stream& stream) {
                  // Whatever a master names is a media playlist, with or without its tags.
                  if (!body || HlsPlaylist::parse(*body).isMaster()) {
                      if (!fallback && !stream.fallbackUrl.empty())
                          return fetchVariant(stream, true);
                      return fail(stream, kPlaylistFailed);
                  }
                  // The result keeps the name given, else the master's own: a variant's
                  // name ("index", "hi") says nothing.
                  stream.main.playlistUrl = url;
                  stream.soundUrl = soundRendition(stream, url);
                  startTrack(stream, stream.main, *body);
              });
          });
}

std::string StreamDownloads::soundRendition(const Stream& stream, const std::string& variantUrl) {
    std::string group;
    for (const auto& variant : stream.master.variants)
        if (entryAddress(variant.uri, stream.masterUrl, stream.page) == variantUrl)
            group = variant.audioGroup;
    if (group.empty()) return {};
    // The group's default rendition, else its first; one without an address plays from the
    // variant's own segments.
    const HlsPlaylist::Rendition* chosen = nullptr;
    for (const auto& rendition : stream.master.renditions) {
        if (rendition.type != "AUDIO" || rendition.groupId != group) continue;
        if (!chosen || (rendition.isDefault && !chosen->isDefault)) chosen = &rendition;
    }
    if (!chosen || chosen->uri.empty()) return {};
    return entryAddress(chosen->uri, stream.masterUrl, stream.page);
}

void StreamDownloads::startTrack(Stream& stream, Track& track, const std::string& text) {
    track.playlist = HlsPlaylist::parse(text);
    if (track.playlist.hasUnreadableEncryption()) return fail(stream, kUnreadableEncryption);
    if (track.playlist.invalidRange) return fail(stream, kBadRange);
    // The segments the pointer parser takes, in its order, and sound segments besides.
    std::vector<std::string> media = PointerParsers::parseM3U(
        text, track.playlistUrl,
        stream.page ? std::optional<std::string_view>(*stream.page) : std::nullopt);
    std::size_t next = 0;
    for (std::size_t i = 0; i < track.playlist.segments.size(); ++i) {
        const HlsPlaylist::Segment& segment = track.playlist.segments[i];
        std::string absolute = entryAddress(segment.uri, track.playlistUrl, stream.page);
        bool taken = next < media.size() && media[next] == absolute;
        if (taken) ++next;
        // Segment names vary (CMAF's, none at all): what the bytes are decides later, and only
        // names of what is plainly something else are left out. What the download fetched
        // before (this very playlist, say) is no segment of it.
        if ((!taken && isNotMedia(absolute)) || !claim(stream, track, absolute)) continue;
        if (segment.range && static_cast<std::uint64_t>(segment.range->length) > kMaxRangeFetch)
            return fail(stream, formatText(kTooLargeFormat, lastComponent(absolute)));
        track.taken.push_back(i);
        track.urls.push_back(std::move(absolute));
        if (segment.range) track.ranged = true;
    }
    if (track.taken.empty()) return fail(stream, kNoMedia);
    track.ext = joinedExtension(track.urls.front(), !track.playlist.maps.empty());
    track.keys.assign(track.playlist.keys.size(), std::nullopt);
    fetchKeys(stream, track, 0);
}

void StreamDownloads::fetchKeys(Stream& stream, Track& track, std::size_t next) {
    for (; next < track.playlist.keys.size(); ++next) {
        // Only keys some taken segment uses.
        bool used = false;
        for (std::size_t index : track.taken) {
            const HlsPlaylist::Segment& segment = track.playlist.segments[index];
            used = used || segment.key == static_cast<int>(next) ||
                   (segment.map >= 0 &&
                    track.playlist.maps[static_cast<std::size_t>(segment.map)].key ==
                        static_cast<int>(next));
        }
        if (!used) continue;
        std::string address =
            entryAddress(track.playlist.keys[next].uri, track.playlistUrl, stream.page);
        auto url = Url::parse(address);
        std::string scheme = url ? url->scheme() : std::string();
        if (scheme != "http" && scheme != "https") return fail(stream, kUnreadableEncryption);
        if (auto cached = stream.keyCache.find(address); cached != stream.keyCache.end()) {
            track.keys[next] = cached->second;
            continue;
        }
        if (!claim(stream, track, address)) return fail(stream, kUnreadableEncryption);
        bool sound = track.sound;
        fetch(address, stream, track.playlistUrl, std::nullopt, kKeySize,
              [this, id = stream.id, next, sound, address](std::optional<std::string> body) {
                  post(id, [this, next, sound, address, body = std::move(body)](Stream& stream) {
                      Track& track = sound ? *stream.sound : stream.main;
                      if (!body || body->size() != kKeySize)
                          return fail(stream, kUnreadableEncryption);
                      SegmentCipher::Block key{};
                      std::copy(body->begin(), body->end(), key.begin());
                      stream.keyCache[address] = key;
                      track.keys[next] = key;
                      fetchKeys(stream, track, next + 1);
                  });
              });
        return;
    }
    track.inits.assign(track.playlist.maps.size(), std::nullopt);
    fetchInit(stream, track, 0);
}

void StreamDownloads::fetchInit(Stream& stream, Track& track, std::size_t next) {
    for (; next < track.playlist.maps.size(); ++next) {
        bool used = false;
        for (std::size_t index : track.taken)
            used = used || track.playlist.segments[index].map == static_cast<int>(next);
        if (used) break;
    }
    if (next >= track.playlist.maps.size()) return startSegments(stream, track);
    const HlsPlaylist::Map& map = track.playlist.maps[next];
    std::string address = entryAddress(map.uri, track.playlistUrl, stream.page);
    if (!claim(stream, track, address)) return fail(stream, kInitNotMedia);
    bool sound = track.sound;
    fetch(address, stream, track.playlistUrl, map.range, kMaxSmallFetch,
          [this, id = stream.id, sound, next](std::optional<std::string> body) {
              post(id, [this, sound, next, body = std::move(body)](Stream& stream) {
                  Track& track = sound ? *stream.sound : stream.main;
                  if (!body) return fail(stream, kPlaylistFailed);
                  // Joined in, it would make the engine read a playlist of other files.
                  if (isPlaylistText(*body)) return fail(stream, kInitNotMedia);
                  track.inits[next] = std::move(*body);
                  fetchInit(stream, track, next + 1);
              });
          });
}

void StreamDownloads::startSegments(Stream& stream, Track& track) {
    std::string folderName = FileUtils::generateFilename(
        DownloadFileName::clean(track.sound ? addressStem(track.playlistUrl) : stream.name),
        stream.parent);
    std::string folder = stream.parent + "/" + folderName;
    if (::mkdir(folder.c_str(), 0755) != 0) return fail(stream, kFolderFailed);
    if (!track.sound) stream.name = folderName;
    track.folder = folder;
    // The batch lands in its folder: new downloads are created in the current folder.
    ports_.currentDir.set(folder);
    track.initFiles.assign(track.inits.size(), std::string());
    for (std::size_t i = 0; i < track.inits.size(); ++i) {
        if (!track.inits[i]) continue;
        auto map =
            Url::parse(entryAddress(track.playlist.maps[i].uri, track.playlistUrl, stream.page));
        std::string name = DownloadFileName::unusedName(
            DownloadFileName::clean(map ? map->lastPathComponent() : "init.mp4"), folder);
        track.initFiles[i] = folder + "/" + name;
        if (!writeNewFile(track.initFiles[i], *track.inits[i])) return fail(stream, kFolderFailed);
        track.inits[i].reset();
    }
    if (host_.currentFolderChanged) ports_.loop.post(host_.currentFolderChanged);
    track.segmentsStarted = true;
    std::size_t count = track.taken.size();
    if (track.ranged) {
        track.files.assign(count, std::nullopt);
        return fetchRange(stream, track, 0);
    }
    track.jobs.assign(count, nullptr);
    track.dropped.assign(count, false);
    if (!host_.batchDownload) return fail(stream, kPlaylistFailed);
    DownloadBatch batch;
    for (const std::string& url : track.urls)
        batch.entries.push_back(
            {url, CookieScope::cookieFor(stream.cookieSite, url, stream.cookie)});
    batch.referer = track.playlistUrl;
    batch.name = stream.preferredName;
    batch.folder = track.folder;
    batch.chain = stream.chain;
    batch.started = [this, id = stream.id, sound = track.sound, alive = alive_.watch()](
                        size_t index, const std::shared_ptr<FileDownload>& job) {
        if (!alive) return;
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        Track& track = sound ? *it->second->sound : it->second->main;
        if (index >= track.jobs.size()) return;
        track.jobs[index] = job;
        if (job) job->setSizeLimits(kMaxSegmentBytes, track.unannouncedLimit());
        if (!job) {
            track.dropped[index] = true;
            post(id, [this](Stream& stream) { check(stream); });
        }
    };
    host_.batchDownload(std::move(batch));
    check(stream);
}

void StreamDownloads::fetchRange(Stream& stream, Track& track, std::size_t next) {
    if (next >= track.taken.size()) return check(stream);
    const HlsPlaylist::Segment& segment = track.playlist.segments[track.taken[next]];
    bool sound = track.sound;
    fetch(track.urls[next], stream, track.playlistUrl, segment.range, kMaxRangeFetch,
          [this, id = stream.id, sound, next](std::optional<std::string> body) {
              post(id, [this, sound, next, body = std::move(body)](Stream& stream) {
                  Track& track = sound ? *stream.sound : stream.main;
                  std::string base = stream.preferredName && !stream.preferredName->empty()
                                         ? *stream.preferredName
                                         : addressStem(track.urls[next]);
                  std::string name = DownloadFileName::unusedName(
                      DownloadFileName::clean(base + "-" + std::to_string(next + 1) + "." +
                                              addressExtension(track.urls[next])),
                      track.folder);
                  std::string path = track.folder + "/" + name;
                  // A failed range stays a gap ("") and the next one is fetched all the same,
                  // so that the report names every gap.
                  track.files[next] = body && writeNewFile(path, *body) ? path : std::string();
                  if (!track.files[next]->empty() && host_.currentFolderChanged)
                      ports_.loop.post(host_.currentFolderChanged);
                  fetchRange(stream, track, next + 1);
              });
          });
}

StreamDownloads::Track* StreamDownloads::currentTrack(Stream& stream) {
    if (stream.sound) return stream.sound.get();
    return &stream.main;
}

bool StreamDownloads::handles(const std::string& playlistUrl) const {
    for (const auto& [id, stream] : streams_)
        if (stream->playlistUrl == playlistUrl) return true;
    return false;
}

bool StreamDownloads::isPartOfStream(const FileDownload& job) const {
    if (handles(job.originalURLString())) return true;
    for (const auto& [id, stream] : streams_) {
        for (const Track* track : {&stream->main, stream->sound.get()}) {
            if (!track) continue;
            for (const auto& own : track->jobs)
                if (own.get() == &job) return true;
        }
    }
    return false;
}

void StreamDownloads::jobsChanged() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, stream] : streams_) ids.push_back(id);
    for (std::uint64_t id : ids) {
        auto it = streams_.find(id);
        if (it != streams_.end() && !it->second->ended) check(*it->second);
    }
}

void StreamDownloads::check(Stream& stream) {
    Track& track = *currentTrack(stream);
    if (!track.segmentsStarted || track.joining) return;
    if (!track.ranged) {
        for (const auto& job : track.jobs)
            if (job && job->status() == FileDownload::kComplete)
                track.largestSegment = std::max(track.largestSegment, job->totalBytes());
        for (const auto& job : track.jobs)
            if (job && !job->hasEnded())
                job->setSizeLimits(kMaxSegmentBytes, track.unannouncedLimit());
    }
    std::vector<std::string> missing;
    std::string tooLarge;
    std::size_t count = track.taken.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (track.ranged) {
            if (!track.files[i]) return;  // still fetching
            if (track.files[i]->empty()) missing.push_back(lastComponent(track.urls[i]));
            continue;
        }
        const auto& job = track.jobs[i];
        if (!job && !track.dropped[i]) return;  // still queued
        if (job && !job->hasEnded()) return;
        if (!job || job->status() != FileDownload::kComplete)
            missing.push_back(job && !job->fileName().empty() ? job->fileName()
                                                              : lastComponent(track.urls[i]));
        if (job && job->passedSizeLimit() && tooLarge.empty())
            tooLarge = lastComponent(track.urls[i]);
    }
    track.joining = true;
    if (!missing.empty()) {
        std::string message = kMissingMessage;
        message += ": ";
        for (std::size_t i = 0; i < missing.size(); ++i) message += (i ? ", " : "") + missing[i];
        // An endless answer says more than a gap.
        if (!tooLarge.empty()) message = formatText(kTooLargeFormat, tooLarge);
        segmentsLeft(stream, track, message);
        return finish(stream, false, message, std::move(missing));
    }
    join(stream, track);
}

void StreamDownloads::join(Stream& stream, Track& track) {
    // One list of files per part, each part with its init section first.
    std::vector<std::vector<SegmentJoiner::Part>> groups;
    int lastPart = -1;
    for (std::size_t i = 0; i < track.taken.size(); ++i) {
        const HlsPlaylist::Segment& segment = track.playlist.segments[track.taken[i]];
        if (groups.empty() || segment.part != lastPart) {
            groups.emplace_back();
            lastPart = segment.part;
            if (segment.map >= 0 &&
                !track.initFiles[static_cast<std::size_t>(segment.map)].empty()) {
                const HlsPlaylist::Map& map =
                    track.playlist.maps[static_cast<std::size_t>(segment.map)];
                SegmentJoiner::Part init{
                    track.initFiles[static_cast<std::size_t>(segment.map)], std::nullopt, {}};
                if (map.key >= 0) {
                    init.key = track.keys[static_cast<std::size_t>(map.key)];
                    init.iv = track.playlist.ivOf(map);
                }
                groups.back().push_back(std::move(init));
            }
        }
        SegmentJoiner::Part part{track.segmentPath(i), std::nullopt, {}};
        if (segment.key >= 0) {
            part.key = track.keys[static_cast<std::size_t>(segment.key)];
            part.iv = track.playlist.ivOf(segment);
        }
        groups.back().push_back(std::move(part));
    }
    // The picture of a stream whose sound comes separately is only a step on the way.
    std::string part = track.sound ? kAudioPart : stream.soundUrl.empty() ? "" : kVideoPart;
    Joining job;
    job.finalResult = part.empty();
    job.parent = stream.parent;
    job.stem = stream.name + part;
    job.hint = track.ext;
    job.folder = track.folder;
    job.expected = track.duration();
    // Parts, and TS, end as an MP4, which players and the converter take as a movie.
    bool copied = groups.size() > 1 || (job.finalResult && track.ext == "ts");
    std::string shown =
        FileUtils::generateFilename(job.stem + "." + (copied ? "mp4" : track.ext), stream.parent);
    showPanel(true, formatText(kJoiningFormat, shown), 0);
    runOnWorker([this, id = stream.id, groups = std::move(groups), job = std::move(job),
                 alive = alive_.watch()](const std::atomic<bool>& stop) {
        std::string path;
        std::string note;
        std::string failure = joinParts(groups, job, stop, alive, path, note);
        post(id, [this, path, failure, note](Stream& stream) {
            showPanel(false, "", 0);
            joined(stream, *currentTrack(stream), path, failure, note);
        });
    });
}

std::string StreamDownloads::joinParts(const std::vector<std::vector<SegmentJoiner::Part>>& groups,
                                       const Joining& job, const std::atomic<bool>& stop,
                                       const Liveness::Watch& alive, std::string& path,
                                       std::string& note) {
    std::size_t total = 0;
    for (const auto& group : groups) total += group.size();
    std::size_t done = 0;
    std::vector<std::string> joined;
    std::string failure;
    for (const auto& group : groups) {
        // A single part is joined next to the folder under the name its segments suggest; each
        // of several in the folder, on the way to the one file.
        std::string output =
            groups.size() == 1
                ? job.parent + "/" +
                      FileUtils::generateFilename(job.stem + "." + job.hint, job.parent)
                : job.folder + "/" +
                      FileUtils::generateFilename(
                          "part-" + std::to_string(joined.size() + 1) + ".join", job.folder);
        double share = static_cast<double>(group.size()) / static_cast<double>(total);
        double before = static_cast<double>(done) / static_cast<double>(total);
        SegmentJoiner::Result result = SegmentJoiner::join(
            group, output,
            [this, alive, share, before](double fraction) {
                ports_.loop.post([this, alive, fraction = before + share * fraction] {
                    if (alive && panel_.visible)
                        showPanel(true, panel_.text, static_cast<float>(fraction));
                });
            },
            &stop);
        done += group.size();
        if (result != SegmentJoiner::Result::Joined) {
            failure = SegmentJoiner::describe(result);
            break;
        }
        joined.push_back(output);
    }
    auto removeJoined = [&] {
        for (const std::string& file : joined) ::unlink(file.c_str());
    };
    if (!failure.empty()) {
        removeJoined();
        return failure;
    }
    std::string kind = SegmentKind::extensionOfFile(joined.front());
    if (kind.empty()) kind = job.hint;
    if (joined.size() == 1 && !(job.finalResult && kind == "ts")) {
        path = joined.front();
        // The bytes say what the names did not.
        if (job.finalResult && kind != job.hint) path = renameTo(path, job.parent, job.stem, kind);
        failure = playsAsListed(ports_.tools.probe(path), job.expected);
        if (!failure.empty()) ::unlink(path.c_str());
        return failure;
    }
    path = job.parent + "/" + FileUtils::generateFilename(job.stem + ".mp4", job.parent);
    MediaTools::Probe written;
    std::string copyFailure = ports_.tools.remux(joined, path, written);
    if (copyFailure.empty()) {
        // The copy read every packet of the join: what it wrote is the check.
        removeJoined();
        failure = playsAsListed(written, job.expected);
        if (!failure.empty()) ::unlink(path.c_str());
        return failure;
    }
    if (joined.size() > 1) {
        removeJoined();
        return "its parts could not be put into one file: " + copyFailure;
    }
    // A TS that no MP4 can hold stays as it is.
    path = joined.front();
    failure = playsAsListed(ports_.tools.probe(path), job.expected);
    if (failure.empty())
        note = formatText(kKeptAsTsFormat, copyFailure);
    else
        ::unlink(path.c_str());
    return failure;
}

void StreamDownloads::joined(Stream& stream, Track& track, std::string result, std::string failure,
                             std::string note) {
    if (!failure.empty()) {
        std::string message = "Not joined: " + failure;
        std::vector<std::string> segments = segmentsLeft(stream, track, message);
        return finish(stream, false, message, {}, std::move(segments));
    }
    track.joinedPath = std::move(result);
    ports_.settings.synchronize();
    if (!ports_.settings.getBool(keys::kKeepStreamSegments)) {
        // Only what this stream put there goes; a folder the user added to stays.
        for (const std::string& init : track.initFiles)
            if (!init.empty()) ::unlink(init.c_str());
        for (std::size_t i = 0; i < track.taken.size(); ++i) {
            std::string path = track.segmentPath(i);
            if (!path.empty()) ::unlink(path.c_str());
        }
        if (::rmdir(track.folder.c_str()) == 0 && ports_.currentDir.get() == track.folder)
            ports_.currentDir.set(stream.parent);
    }
    if (host_.currentFolderChanged) ports_.loop.post(host_.currentFolderChanged);
    if (!track.sound && !stream.soundUrl.empty()) {
        stream.sound = std::make_unique<Track>();
        stream.sound->sound = true;
        stream.sound->playlistUrl = stream.soundUrl;
        if (!stream.chain->claim(stream.soundUrl)) return finish(stream, true, kSoundFailed);
        fetch(stream.soundUrl, stream, stream.masterUrl, std::nullopt, kMaxSmallFetch,
              [this, id = stream.id](std::optional<std::string> body) {
                  post(id, [this, body = std::move(body)](Stream& stream) {
                      if (!body || !HlsPlaylist::isStream(*body))
                          return finish(stream, true, kSoundFailed);
                      startTrack(stream, *stream.sound, *body);
                  });
              });
        return;
    }
    if (track.sound) return mux(stream);
    finish(stream, true, note);
}

std::vector<std::string> StreamDownloads::segmentsLeft(Stream& stream, Track& track,
                                                       std::string& message) {
    ports_.settings.synchronize();
    bool keep = ports_.settings.getBool(keys::kKeepStreamSegments);
    std::vector<std::string> plain;
    bool encrypted = false;
    for (std::size_t i = 0; i < track.taken.size(); ++i) {
        std::string path = track.segmentPath(i);
        if (path.empty()) continue;
        if (track.playlist.segments[track.taken[i]].key < 0) {
            plain.push_back(path);
            continue;
        }
        encrypted = true;
        if (!keep) ::unlink(path.c_str());
    }
    // An init section goes with the segments it starts, an encrypted one with the encrypted.
    for (std::size_t i = track.initFiles.size(); i-- > 0;) {
        const std::string& init = track.initFiles[i];
        if (init.empty()) continue;
        if (track.playlist.maps[i].key < 0 && !plain.empty()) {
            plain.insert(plain.begin(), init);
            continue;
        }
        encrypted = encrypted || track.playlist.maps[i].key >= 0;
        if (!keep) ::unlink(init.c_str());
    }
    if (!encrypted) return plain;
    if (keep) {
        message += formatText(kEncryptedKeptFormat, track.folder);
    } else {
        if (::rmdir(track.folder.c_str()) == 0 && ports_.currentDir.get() == track.folder)
            ports_.currentDir.set(stream.parent);
        if (host_.currentFolderChanged) ports_.loop.post(host_.currentFolderChanged);
    }
    return plain;
}

void StreamDownloads::mux(Stream& stream) {
    std::string video = stream.main.joinedPath;
    std::string sound = stream.sound->joinedPath;
    std::string output =
        stream.parent + "/" + FileUtils::generateFilename(stream.name + ".mp4", stream.parent);
    double expected = stream.main.duration();
    runOnWorker([this, id = stream.id, video, sound, output, expected](const std::atomic<bool>&) {
        std::string failure = ports_.tools.mux(video, sound, output);
        if (failure.empty()) {
            MediaTools::Probe probe = ports_.tools.probe(output);
            double start = static_cast<double>(probe.startMicroseconds) / 1e6;
            double picture = static_cast<double>(probe.videoMicroseconds) / 1e6;
            if (!probe.ok)
                failure = probe.error;
            else if (probe.videoStreams < 1 || probe.audioStreams < 1)
                failure = "the result lacks picture or sound";
            else if (start > kLatestStartSeconds)
                failure = "the result starts " + std::to_string(start) + " s in";
            else if (expected > 0 && std::fabs(picture - expected) > kDurationTolerance * expected)
                failure = "the result's picture plays " + std::to_string(picture) +
                          " s of the playlist's " + std::to_string(expected) + " s";
            if (!failure.empty()) ::unlink(output.c_str());
        }
        post(id, [this, video, sound, output, failure](Stream& stream) {
            if (!failure.empty()) return fail(stream, "Not put together: " + failure);
            ::unlink(video.c_str());
            ::unlink(sound.c_str());
            stream.main.joinedPath = output;
            if (host_.currentFolderChanged) ports_.loop.post(host_.currentFolderChanged);
            finish(stream, true, "");
        });
    });
}

void StreamDownloads::finish(Stream& stream, bool joined, std::string message,
                             std::vector<std::string> missing, std::vector<std::string> segments) {
    if (stream.ended) return;
    stream.ended = true;
    Outcome outcome;
    outcome.playlistUrl = stream.playlistUrl;
    outcome.joined = joined;
    if (joined) outcome.path = stream.main.joinedPath;
    outcome.missing = std::move(missing);
    outcome.segments = std::move(segments);
    // Without the end marker the playlist was a live one: what it listed then is all there is.
    if (joined && !stream.main.playlist.endList) {
        std::string live = formatSize(kLiveFormat, stream.main.taken.size());
        message = message.empty() ? live : live + "; " + message;
    }
    outcome.message = std::move(message);
    std::uint64_t id = stream.id;
    // The stream may be inside one of its own callbacks: it goes from the loop.
    ports_.loop.post([this, id, alive = alive_.watch()] {
        if (alive) streams_.erase(id);
    });
    if (host_.streamEnded) host_.streamEnded(outcome);
}

void StreamDownloads::showPanel(bool visible, std::string text, float progress) {
    panel_.visible = visible;
    panel_.text = std::move(text);
    panel_.progress = progress;
    if (host_.panelChanged) host_.panelChanged(panel_);
}

void StreamDownloads::runOnWorker(std::function<void(const std::atomic<bool>& stop)> work) {
    // Threads that ended are joined here, on the next start, and the rest by the destructor.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->second->load()) {
            it->first.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.emplace_back(std::thread([this, work = std::move(work), done] {
                              work(stopWorkers_);
                              done->store(true);
                          }),
                          done);
}

}  // namespace md
