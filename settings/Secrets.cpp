#include "settings/Secrets.h"

#include <openssl/crypto.h>

namespace md {

void cleanse(std::string& text) {
    // The whole capacity: an earlier, longer content may still lie beyond the size.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace md
