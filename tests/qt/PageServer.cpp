/*
 * Runs a cpp-httplib server inside the test process on the loopback address, plain or TLS, and
 * keeps a copy of the requests its routes answer. A request first passes the pre-routing handler,
 * which disguises multipart bodies, then the wrapper made by get() or post(), which calls record()
 * and after that the test's own handler. Those steps run on the server's pool threads while the
 * test reads seen(), so the log is guarded by mutex_. Register routes first, then call start();
 * url() gives a usable address only after start() returned true.
 */
#include "tests/qt/PageServer.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace md::test {

namespace {

// Carries the real type of a relabelled multipart request from the pre-routing handler to
// record(), which removes it again so that it does not show up in the log.
constexpr const char* kOriginalContentType = "X-Test-Original-Content-Type";

// A certificate for 127.0.0.1, valid for a day, signed by its own key.
std::unique_ptr<httplib::Server> selfSignedServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that may carry extensions such
    // as the one added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The same name as issuer and subject is what marks the certificate as self-signed.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Clients check an IP host against the subject alternative name, so the common name alone
    // would not match 127.0.0.1.
    if (X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        // X509_add_ext stores a copy, which is why the extension is freed here.
        X509_add_ext(certificate, san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it.
    X509_sign(certificate, key, EVP_sha256());
    auto server = std::make_unique<httplib::SSLServer>(certificate, key);
    // The server's SSL context holds its own references, so these two can be dropped once it is
    // built.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return server;
}

}  // namespace

std::string PageServer::Seen::header(const std::string& name) const {
    // An absent header and an empty one both give an empty string.
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

PageServer::PageServer() : PageServer(std::make_unique<httplib::Server>(), false) {}

PageServer::PageServer(std::unique_ptr<httplib::Server> server, bool secure)
    : server_(std::move(server)), secure_(secure) {
    // One request per connection: a browser keeps idle connections open, and each would hold
    // a server thread (and the server's shutdown) for the whole keep-alive time.
    server_->set_keep_alive_max_count(1);
    // A held page blocks one worker until it is released, so the pool needs threads to spare for
    // other requests.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // The server would take a multipart body apart before a handler sees it; relabelled, it
    // reaches the handler as the bytes that came. post() puts the label back.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Headers&>(request.headers);
        if (auto type = headers.find("Content-Type");
            type != headers.end() && type->second.rfind("multipart/", 0) == 0) {
            headers.emplace(kOriginalContentType, type->second);
            type->second = "application/octet-stream";
        }
        // Unhandled lets normal routing go on to the registered handlers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

std::unique_ptr<PageServer> PageServer::withSelfSignedCertificate() {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PageServer>(new PageServer(selfSignedServer(), true));
}

PageServer::~PageServer() {
    // The held answers go first: stopping and joining wait for running handlers, and one still
    // held would delay that by up to 30 seconds.
    for (const auto& answer : heldAnswers_) answer->release();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void PageServer::page(const std::string& path, const std::string& html) {
    get(path, [html](const httplib::Request&, httplib::Response& response) {
        response.set_content(html, "text/html; charset=utf-8");
    });
}

void PageServer::HeldAnswer::release() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a waiter between its check and its sleep cannot miss the
        // notification. It stays true, so later requests for the same page are answered at once.
        open_ = true;
    }
    released_.notify_all();
}

void PageServer::HeldAnswer::wait() {
    std::unique_lock lock(mutex_);
    // The result is ignored: when the time runs out, the page is sent as if it had been released.
    released_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
}

std::shared_ptr<PageServer::HeldAnswer> PageServer::heldPage(const std::string& path,
                                                             const std::string& html) {
    auto answer = std::make_shared<HeldAnswer>();
    heldAnswers_.push_back(answer);
    get(path, [answer, html](const httplib::Request&, httplib::Response& response) {
        // get() has recorded the request by now, so a test can find it in seen() while the answer
        // is still held.
        answer->wait();
        response.set_content(html, "text/html; charset=utf-8");
    });
    return answer;
}

void PageServer::get(const std::string& path, Handler handler) {
    server_->Get(path,
                 [this, handler](const httplib::Request& request, httplib::Response& response) {
                     record(request, {});
                     handler(request, response);
                 });
}

void PageServer::post(const std::string& path, PostHandler handler) {
    server_->Post(path,
                  [this, handler](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
                      // The raw reader keeps a multipart body as the bytes that came.
                      std::string body;
                      reader([&body](const char* data, size_t length) {
                          body.append(data, length);
                          return true;
                      });
                      record(request, body);
                      handler(request, body, response);
                  });
}

bool PageServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    // listen_after_bind() blocks until the server stops, hence the thread. The port is known
    // before it starts.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

bool PageServer::start(int port) {
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

std::string PageServer::url(const std::string& path) const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<PageServer::Seen> PageServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<PageServer::Seen> PageServer::seen(const std::string& path) const {
    std::vector<Seen> matching;
    // Filters the copy that seen() made under its lock. Locking here as well would deadlock, as
    // the mutex is not recursive.
    for (const Seen& request : seen()) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void PageServer::record(const httplib::Request& request, std::string body) {
    // The headers are copied, so the original type is restored only in the log; the handler's
    // request still says application/octet-stream.
    Seen seen{request.method, request.path, {}, request.headers, std::move(body)};
    if (auto original = seen.headers.find(kOriginalContentType); original != seen.headers.end()) {
        const std::string type = original->second;
        seen.headers.erase(original);
        seen.headers.erase("Content-Type");
        seen.headers.emplace("Content-Type", type);
    }
    // The path comes without the query, so it is cut from the target: "/a?x=1" gives "x=1", and no
    // "?" leaves it empty.
    if (auto mark = request.target.find('?'); mark != std::string::npos) {
        seen.query = request.target.substr(mark + 1);
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
}

}  // namespace md::test
