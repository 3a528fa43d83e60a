#include "downloads/ResolutionChain.h"

#include "platform/Url.h"

namespace md {
namespace {

// Spellings of one request ("HTTP://host/a/./b.m3u8#t", "http://host/a/b.m3u8") are one
// address; otherwise a playlist listing "./self.m3u8" would name itself anew on every round.
std::string key(const std::string& address) {
    auto url = Url::parse(address);
    std::string text = url ? url->string() : address;
    return text.substr(0, text.find('#'));
}

}  // namespace

ResolutionChain::ResolutionChain(const std::string& first) { fetched_.insert(key(first)); }

bool ResolutionChain::claim(const std::string& address) {
    if (full()) return false;
    return fetched_.insert(key(address)).second;
}

std::vector<std::string> ResolutionChain::claim(const std::vector<std::string>& addresses) {
    std::vector<std::string> taken;
    for (const std::string& address : addresses) {
        if (full()) break;
        if (claim(address)) taken.push_back(address);
    }
    return taken;
}

}  // namespace md
