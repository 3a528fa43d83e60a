/*
 * Looks up, stores and clears passwords with libsecret's blocking calls, addressing each item by
 * one schema plus its profile and key. The three operations run the same sequence: ask
 * sessionBusConfigured and give up before touching libsecret when it says no, copy the key into a
 * terminated string for the C API, then judge the outcome through the GError that Error holds.
 * Nothing is cached between calls.
 */
#include "platform/posix/SecretServiceStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace md {
namespace {

const SecretSchema* schema() {
    // Static, because callers receive a pointer to it. The entry with the null name ends the
    // attribute list.
    static const SecretSchema kSchema = {"org.melodrift.Credential",
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         }};
    return &kSchema;
}

// Owns a GError and says whether a call failed.
class Error {
  public:
    ~Error() {
        if (error_) g_error_free(error_);
    }
    // Pass this to one call per Error object: GLib expects the pointer to be null on entry.
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }

  private:
    GError* error_ = nullptr;
};

}  // namespace

bool SecretServiceStore::sessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set settles the question: "disabled:" gives false even if a bus socket
    // exists in the runtime folder.
    if (address && *address) return std::string(address) != "disabled:";
    // The bus systemd's user session runs, found by GLib without any variable set.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

Credential SecretServiceStore::get(std::string_view key) {
    if (!sessionBusConfigured()) return Credential::unavailable();
    const std::string name(key);
    Error error;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, error.out(), "profile",
                                                profile_.c_str(), "key", name.c_str(), nullptr);
    if (error.failed()) return Credential::unavailable();
    // Null without an error means that no item matched, so the error has to be tested first;
    // otherwise a failed call would pass for an absent key.
    if (!secret) return Credential::absent();
    Credential found = Credential::found(secret);
    // libsecret keeps secrets in memory it wipes when freed.
    secret_password_free(secret);
    return found;
}

bool SecretServiceStore::set(std::string_view key, std::string_view value) {
    if (!sessionBusConfigured()) return false;
    const std::string name(key);
    const std::string text(value);
    const std::string label = "Melodrift " + name;
    Error error;
    // Lookups go by the attributes alone and the label is only for display. Storing again under
    // the same profile and key updates the item.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, error.out(),
        "profile", profile_.c_str(), "key", name.c_str(), nullptr);
    return stored && !error.failed();
}

bool SecretServiceStore::remove(std::string_view key) {
    if (!sessionBusConfigured()) return false;
    const std::string name(key);
    Error error;
    secret_password_clear_sync(schema(), nullptr, error.out(), "profile", profile_.c_str(), "key",
                               name.c_str(), nullptr);
    // The call's own result is false when nothing matched, so it is ignored: removing an absent
    // key counts as success.
    return !error.failed();
}

}  // namespace md
