#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace md::test {

// An HTTP or HTTPS server on 127.0.0.1 for the web view tests, on its own thread. It records
// every request it answers (with the raw body, multipart included). Register the handlers,
// then start(); the destructor stops the server.
class PageServer {
  public:
    struct Seen {
        std::string method;
        std::string path;
        std::string query;  // raw, without "?"
        httplib::Headers headers;
        std::string body;

        std::string header(const std::string& name) const;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using PostHandler =
        std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;

    // Plain HTTP.
    PageServer();
    // HTTPS with a certificate for 127.0.0.1 that nobody signed.
    static std::unique_ptr<PageServer> withSelfSignedCertificate();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // GET `path` answers the HTML.
    void page(const std::string& path, const std::string& html);
    void get(const std::string& path, Handler handler);
    void post(const std::string& path, PostHandler handler);
    bool start();

    // "http://127.0.0.1:PORT" + path (https for the secure server).
    std::string url(const std::string& path) const;
    std::vector<Seen> seen() const;
    std::vector<Seen> seen(const std::string& path) const;

  private:
    explicit PageServer(std::unique_ptr<httplib::Server> server, bool secure);
    void record(const httplib::Request& request, std::string body);

    std::unique_ptr<httplib::Server> server_;
    bool secure_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;  // guards seen_, written on the server's threads
    std::vector<Seen> seen_;
};

}  // namespace md::test
