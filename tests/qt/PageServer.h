#pragma once

#include <httplib.h>

#include <condition_variable>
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
    // An answer the server holds back until the test lets it go, so that a load of it stays
    // in progress as long as the test needs. Shared with the server's threads.
    class HeldAnswer {
      public:
        void release();
        // Waits until released or the bound passed; the server's threads only.
        void wait();

      private:
        std::mutex mutex_;
        std::condition_variable released_;
        bool open_ = false;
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
    // GET `path` answers the HTML once the returned answer is released; at the latest when the
    // server stops, or after half a minute.
    std::shared_ptr<HeldAnswer> heldPage(const std::string& path, const std::string& html);
    void get(const std::string& path, Handler handler);
    void post(const std::string& path, PostHandler handler);
    bool start();
    // On a given port (one another server left), false when it is taken.
    bool start(int port);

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
    // Released when the server stops: its threads must not wait for a test that is over.
    std::vector<std::shared_ptr<HeldAnswer>> heldAnswers_;
};

}  // namespace md::test
