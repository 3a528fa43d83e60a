#pragma once

#include <string>

#include "platform/posix/FileCredentialStore.h"
#include "platform/posix/SecretServiceStore.h"

namespace md {

// The two credential stores of one installation: the desktop keyring, its items told apart from
// other installations' by the library folder, and a file beside the other private state. Built
// by the front ends; the stores themselves block (worker threads).
struct CredentialStores {
    CredentialStores(const std::string& libraryFolder, const std::string& privateFile)
        : keyring(libraryFolder), privateFile(privateFile) {}

    SecretServiceStore keyring;
    FileCredentialStore privateFile;
};

}  // namespace md
