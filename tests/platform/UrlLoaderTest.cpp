/*
 * Checks the curl-based URL loader against real HTTP servers on the loopback interface. A test
 * starts a request with a set of callbacks, and runs a virtual run loop until the transfer has
 * ended; the network work happens on a worker, but the callbacks arrive through that loop on the
 * test's thread. An Outcome records what was reported, and a request log shows what the server
 * received. The fixture's servers offer one path per behaviour, such as redirects, a dropped
 * connection or a body that stalls until a gate opens. Raw scripted answers and a TLS server cover
 * what the ordinary server cannot show.
 */
#include "platform/UrlLoader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/RequestBody.h"
#include "platform/posix/CurlUrlLoader.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

// What one transfer reported, in order.
struct Outcome {
    // A run of data callbacks counts as one entry, because how a body is split into pieces varies
    // from run to run.
    std::vector<std::string> events;
    std::optional<UrlResponse> response;
    std::string body;
    std::optional<UrlError> error;
    // Set by finish and failure alike; the tests wait for it.
    bool ended = false;

    // The callbacks point at this object, so it must stay alive and in place until the transfer
    // has ended or been cancelled. Tests that need progress or challenge callbacks set them by
    // name on the returned value.
    UrlLoaderCallbacks callbacks() {
        return {
            [this](const UrlResponse& r) {
                events.push_back("response");
                response = r;
            },
            [this](std::string_view data) {
                if (events.empty() || events.back() != "data") events.push_back("data");
                body.append(data);
            },
            [this] {
                events.push_back("finish");
                ended = true;
            },
            [this](const UrlError& e) {
                events.push_back("failure");
                error = e;
                ended = true;
            },
            {},
        };
    }
};

// A port nobody listens on: one the system hands out, given back at once.
int unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port left at zero makes bind choose a free one. getsockname then overwrites the address
    // with that choice, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class UrlLoaderTest : public ::testing::Test {
  protected:
    // Handlers are registered before their server starts, so no request can meet a half-filled
    // table.
    void SetUp() override {
        auto& s = server.server();
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            res.set_content("hello", "text/plain; charset=UTF-8");
        });
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            res.set_content(req.body, "application/octet-stream");
        });
        // Counts down one hop per request: /redirect/2 leads to /redirect/1, then /redirect/0,
        // then /echo. Each hop sets a cookie named after its number, which lets a test see that
        // none was lost on the way.
        s.Get(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            res.set_header("Set-Cookie", "hop" + std::to_string(left) + "=1; Path=/");
            res.set_redirect(left == 0 ? "/echo" : "/redirect/" + std::to_string(left - 1), 302);
        });
        s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/echo", 303);
        });
        // Redirects with the status named in the path; the tests use 307 and 308, which oblige the
        // client to keep the method and the body.
        s.Post(R"(/keep/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/echo", std::stoi(req.matches[1]));
        });
        s.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other.url("/echo"), 302);
        });
        s.Get("/file-scheme", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
        s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("ok", "text/plain");
        });
        s.Get("/named", [](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("cd"))
                res.set_header("Content-Disposition", req.get_param_value("cd"));
            res.set_content("x", "video/mp4");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kBigSize, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string chunk(std::min<size_t>(length, 65536), '\0');
                                         // Makes every byte follow from its position. 65536 leaves
                                         // a remainder of 25 when divided by 251, so a lost or
                                         // repeated chunk shifts the pattern and shows up in the
                                         // comparison.
                                         for (size_t i = 0; i < chunk.size(); ++i)
                                             chunk[i] = static_cast<char>((offset + i) % 251);
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // 100000 bytes are announced, but after three chunks of
                                         // 10000 the provider gives up, so the connection ends in
                                         // the middle of the body.
                                         if (offset >= 30000) return false;
                                         std::string chunk(10000, 'd');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100, "text/plain",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         // The status and header fields have gone out by now, so a
                                         // client sees a response and then nothing until the gate
                                         // opens.
                                         stallGate.wait();
                                         std::string chunk(100, 's');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        s.Get("/private", [](const httplib::Request& req, httplib::Response& res) {
            // "user:secret" in Basic form.
            if (req.get_header_value("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {
                res.set_content("welcome", "text/plain");
                return;
            }
            res.status = 401;
            // The comma inside the quoted realm is deliberate: splitting the field at commas would
            // cut the name short.
            res.set_header("WWW-Authenticate", "Basic realm=\"Members, only\"");
            res.set_content("denied", "text/plain");
        });
        ASSERT_TRUE(server.start());
        // A second server with its own port, as the target of redirects that leave the first.
        other.server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            res.set_content("other", "text/plain");
        });
        ASSERT_TRUE(other.start());
    }

    // A handler may still be waiting in /stall, after a timeout for instance. It has to be let go
    // before the servers are destroyed, as its thread would otherwise stay at the gate.
    void TearDown() override { stallGate.open(); }

    // Runs one transfer to its end.
    Outcome fetch(UrlRequest request) {
        Outcome outcome;
        // Held in a variable for the length of the transfer. Being declared after the outcome it
        // is destroyed first, while the callbacks' target still exists.
        auto connection = loader.start(std::move(request), outcome.callbacks());
        // Waiting is what runs the callbacks. The 20 is a limit that only a hanging transfer
        // reaches.
        EXPECT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 20));
        return outcome;
    }
    Outcome fetch(const std::string& url) {
        UrlRequest request;
        request.url = url;
        return fetch(std::move(request));
    }

    httplib::Request lastSeen() const { return log.last(); }

    static constexpr size_t kBigSize = 24 * 1024 * 1024;

    // Members are destroyed in reverse order: the loader, declared last, goes before the loop,
    // cookies and trust it was built with.
    test::VirtualRunLoop loop;
    CookieStore cookies{loop};
    HostTrust trust;
    // Handlers wait at the gate: it must outlive the servers and their threads.
    test::Gate stallGate;
    test::LoopbackServer server;
    test::LoopbackServer other;
    test::RequestLog log;
    CurlUrlLoader loader{loop, cookies, trust};
};

TEST_F(UrlLoaderTest, DeliversResponseThenDataThenFinishWithTheRequestHeaders) {
    UrlRequest request;
    request.url = server.url("/echo");
    request.headers.set("User-Agent", "Tester/1");
    request.headers.set("Referer", "http://page/");
    // This policy becomes the Cache-Control field checked at the end.
    request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
    Outcome outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.events, (std::vector<std::string>{"response", "data", "finish"}));
    ASSERT_TRUE(outcome.response);
    const UrlResponse& response = *outcome.response;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.statusText, "OK");
    EXPECT_EQ(response.url, server.url("/echo"));
    // Taken from Content-Length, the five bytes of "hello".
    EXPECT_EQ(response.expectedContentLength, 5);
    EXPECT_EQ(response.mimeType, "text/plain");
    // The server wrote "UTF-8"; the encoding name is reported in lower case, apart from the MIME
    // type.
    EXPECT_EQ(response.textEncodingName, "utf-8");
    EXPECT_EQ(response.headers.get("content-length"), "5");
    EXPECT_EQ(outcome.body, "hello");
    httplib::Request seenRequest = lastSeen();
    EXPECT_EQ(seenRequest.get_header_value("User-Agent"), "Tester/1");
    EXPECT_EQ(seenRequest.get_header_value("Referer"), "http://page/");
    EXPECT_EQ(seenRequest.get_header_value("Cache-Control"), "no-cache");
}

TEST_F(UrlLoaderTest, ALineBreakInAFieldValueCannotAddAField) {
    UrlRequest request;
    request.url = server.url("/echo");
    // The line break is removed and the rest stays joined to the value, so the server sees one
    // longer Referer.
    request.headers.set("Referer", "http://page/\r\nX-Injected: 1");
    // A space is not allowed in a field name, so this field is dropped altogether.
    request.headers.set("Bad Name", "x");
    fetch(std::move(request));
    httplib::Request seenRequest = lastSeen();
    EXPECT_FALSE(seenRequest.has_header("X-Injected"));
    EXPECT_EQ(seenRequest.get_header_value("Referer"), "http://page/X-Injected: 1");
    EXPECT_FALSE(seenRequest.has_header("Bad Name"));
}

TEST_F(UrlLoaderTest, FollowsRedirectsKeepingEachHopsCookiesAndReportsTheFinalAddress) {
    Outcome outcome = fetch(server.url("/redirect/2"));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(outcome.response->url, server.url("/echo"));
    EXPECT_EQ(outcome.body, "hello");
    // The cookies come in the order they were set, the highest hop first. All three show that
    // answers which only redirect are searched for cookies as well.
    EXPECT_EQ(lastSeen().get_header_value("Cookie"), "hop2=1; hop1=1; hop0=1");
}

TEST_F(UrlLoaderTest, TooManyRedirectsFail) {
    // Reaching /echo from here takes 21 redirects, one for each number from 20 down to 0.
    Outcome outcome = fetch(server.url("/redirect/20"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, UrlError::kHTTPTooManyRedirects);
    // The redirect answers on the way are not reported as responses, so the caller hears of the
    // error alone.
    EXPECT_FALSE(outcome.response);
}

TEST_F(UrlLoaderTest, SeeOtherTurnsAPostIntoAGet) {
    UrlRequest request;
    request.url = server.url("/see-other");
    request.method = "POST";
    request.body = "payload";
    request.headers.set("Content-Type", "text/plain");
    Outcome outcome = fetch(std::move(request));
    // "hello" is the GET handler's text; a repeated POST would have echoed "payload".
    EXPECT_EQ(outcome.body, "hello");
    EXPECT_EQ(lastSeen().method, "GET");

    UrlRequest post;
    post.url = server.url("/echo");
    post.method = "POST";
    // The length is given because the string would otherwise end at the zero byte. Getting all
    // three bytes back shows that the body is not treated as C text.
    post.body = std::string("a\0b", 3);
    EXPECT_EQ(fetch(std::move(post)).body, std::string("a\0b", 3));
}

// Bytes and a file of the temporary folder, sent as one body.
struct StreamedBody {
    // Keeps the file on disk for as long as the body may be used.
    test::TempDir dir;
    std::string file;
    std::string expected;
    // Shared with each request made below. The same body serves several transfers, so sending must
    // not use it up.
    std::shared_ptr<RequestBody> body = std::make_shared<RequestBody>();

    explicit StreamedBody(size_t fileSize) {
        std::string content(fileSize, '\0');
        // A pattern by position, so that pieces sent twice or in the wrong order are noticed.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
        file = dir.write("part.bin", content);
        body->appendBytes("head\r\n");
        // A constructor cannot use the ASSERT macros, which return from the function.
        EXPECT_TRUE(body->appendFile(file));
        body->appendBytes("\r\ntail");
        expected = "head\r\n" + content + "\r\ntail";
    }
    UrlRequest request(const std::string& url) const {
        UrlRequest request;
        request.url = url;
        request.method = "POST";
        request.headers.set("Content-Type", "application/octet-stream");
        request.bodyStream = body;
        return request;
    }
};

TEST_F(UrlLoaderTest, AStreamedBodyIsSentWholeAndAgainAfterARedirectThatKeepsTheMethod) {
    // The total is 6 + 3145745 + 6 = 3145757 bytes: large enough to need many reads, and not a
    // round size, so the last read is a short one.
    StreamedBody streamed(3 * 1024 * 1024 + 17);
    struct Case {
        std::string path;
        std::string seenMethod;
        bool bodyArrives;
    };
    for (const Case& c : std::vector<Case>{{"/echo", "POST", true},
                                           {"/keep/307", "POST", true},
                                           {"/keep/308", "POST", true},
                                           {"/see-other", "GET", false}}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        Outcome outcome;
        UrlLoaderCallbacks callbacks = outcome.callbacks();
        // Set on top of the recording callbacks, before they are handed to the loader.
        callbacks.onSendProgress = [&](std::int64_t sent, std::int64_t total) {
            progress.emplace_back(sent, total);
        };
        auto connection = loader.start(streamed.request(server.url(c.path)), std::move(callbacks));
        ASSERT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 20)) << c.path;
        // The description is only evaluated if the assertion fails, which is when an error exists.
        ASSERT_FALSE(outcome.error) << c.path << ": " << outcome.error->description;
        EXPECT_EQ(lastSeen().method, c.seenMethod) << c.path;
        if (c.bodyArrives) {
            // Compared with == so that a mismatch prints a size and not megabytes of bytes.
            EXPECT_TRUE(outcome.body == streamed.expected) << c.path << " " << outcome.body.size();
            // A known length shows that the body was announced in full beforehand instead of being
            // sent in chunks of open length.
            EXPECT_EQ(lastSeen().get_header_value("Content-Length"),
                      std::to_string(streamed.expected.size()));
        } else {
            EXPECT_EQ(outcome.body, "hello");
        }
        ASSERT_FALSE(progress.empty()) << c.path;
        // A redirect that keeps the method sends the body again: the count starts over.
        const auto total = static_cast<std::int64_t>(streamed.expected.size());
        // This holds for /see-other too: the body goes to the first address, even though the GET
        // that follows carries none.
        EXPECT_EQ(progress.back(), std::make_pair(total, total)) << c.path;
    }
}

TEST_F(UrlLoaderTest, AFileThatShrinksBeforeItIsSentFailsTheTransfer) {
    StreamedBody streamed(1024 * 1024);
    // The body was opened and measured at its full size, so the length promised to the server can
    // no longer be met. The transfer has to fail with a message about the file instead of sending
    // a short body.
    ASSERT_EQ(::truncate(streamed.file.c_str(), 1000), 0);
    Outcome outcome = fetch(streamed.request(server.url("/echo")));
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->description.find("changed or could not be read"), std::string::npos)
        << outcome.error->description;
    EXPECT_FALSE(outcome.response);
}

TEST_F(UrlLoaderTest, TheCallersCookieIsNotSentToTheSiteARedirectLeadsTo) {
    UrlRequest request;
    request.url = server.url("/elsewhere");
    // The caller meant this cookie for the first server. The log's last entry is the request that
    // reached the second one, and it must carry no Cookie field.
    request.headers.set("Cookie", "secret=1");
    Outcome outcome = fetch(std::move(request));
    EXPECT_EQ(outcome.body, "other");
    EXPECT_FALSE(lastSeen().has_header("Cookie"));
}

TEST_F(UrlLoaderTest, RedirectsLeadOnlyToWebAddresses) {
    Outcome outcome = fetch(server.url("/file-scheme"));
    ASSERT_TRUE(outcome.error);
    // The redirect target is refused for its scheme, with the same code as a request that starts
    // out with an unsupported one.
    EXPECT_EQ(outcome.error->code, UrlError::kUnsupportedURL);
}

TEST_F(UrlLoaderTest, TheSharedCookieStoreKeepsAndSendsCookies) {
    fetch(server.url("/set-cookie"));
    // The store is asked directly first, which separates keeping a cookie from sending it.
    EXPECT_EQ(cookies.cookieHeaderFor(server.url("/x")), "session=abc");
    fetch(server.url("/echo"));
    EXPECT_EQ(lastSeen().get_header_value("Cookie"), "session=abc");

    // A request's own cookie replaces the store's; a request may also leave the store alone.
    UrlRequest own;
    own.url = server.url("/echo");
    own.headers.set("Cookie", "mine=1");
    fetch(std::move(own));
    EXPECT_EQ(lastSeen().get_header_value("Cookie"), "mine=1");
    UrlRequest without;
    without.url = server.url("/echo");
    // This covers sending: the stored session cookie exists but is left out of the request.
    without.handleCookies = false;
    fetch(std::move(without));
    EXPECT_FALSE(lastSeen().has_header("Cookie"));
}

TEST_F(UrlLoaderTest, SuggestsAFileNameFromTheDispositionOrTheAddress) {
    // The query is percent-encoded once for the trip, and the server puts the decoded text into
    // its header. A doubled form such as %25C3 therefore reaches the loader as %C3, which it has
    // to decode itself. The ISO-8859-1 case arrives as %A3 and must come out in UTF-8, as the two
    // bytes C2 A3. Without a disposition the last part of the path, "named", is used.
    struct Case {
        const char* query;
        const char* expected;
    } cases[] = {
        {"", "named"},
        {"?cd=attachment%3B%20filename%3D%22clip%20one.mp4%22", "clip one.mp4"},
        {"?cd=attachment%3B%20filename%3Dplain.mov", "plain.mov"},
        // A closing quote the server forgot: the value runs to the end.
        {"?cd=attachment%3B%20filename%3D%22abc.mp4", "abc.mp4"},
        {"?cd=attachment%3B%20filename%3D%22a%5C%22b.mp4%22%3B%20size%3D3", "a\"b.mp4"},
        // The UTF-8 form wins over the plain one.
        {"?cd=attachment%3B%20filename%3D%22fallback.mp4%22%3B%20filename*%3DUTF-8%27%27caf%25C3%"
         "25A9.mp4",
         "caf\xC3\xA9.mp4"},
        {"?cd=attachment%3B%20filename*%3Diso-8859-1%27en%27%25A3rates.txt", "\xC2\xA3rates.txt"},
        // Only the last component of a path the server sends is kept.
        {"?cd=attachment%3B%20filename%3D%22..%2F..%2Fetc%2Fpasswd%22", "passwd"},
        {"?cd=attachment%3B%20filename%3D%22C%3A%5C%5Cdir%5C%5Cx.mp4%22", "x.mp4"},
    };
    for (const auto& c : cases) {
        Outcome outcome = fetch(server.url(std::string("/named") + c.query));
        ASSERT_TRUE(outcome.response) << c.query;
        EXPECT_EQ(outcome.response->suggestedFilename, c.expected) << c.query;
        EXPECT_EQ(outcome.response->mimeType, "video/mp4");
    }
    Outcome root = fetch(other.url("/echo"));
    ASSERT_TRUE(root.response);
    EXPECT_EQ(root.response->suggestedFilename, "echo");
}

TEST_F(UrlLoaderTest, FailuresCarryStableCodesAndTheFailingAddress) {
    int closedPort = unusedPort();
    // Nothing listens on this port any more, so the connection is refused at once and no timeout
    // is involved.
    std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {refused, UrlError::kCannotConnectToHost},
        {"gopher://127.0.0.1/x", UrlError::kUnsupportedURL},
        {"no address at all", UrlError::kBadURL},
        {server.url("/drop"), UrlError::kNetworkConnectionLost},
    };
    for (const auto& c : cases) {
        Outcome outcome = fetch(c.url);
        ASSERT_TRUE(outcome.error) << c.url;
        EXPECT_EQ(outcome.error->code, c.code) << c.url;
        EXPECT_FALSE(outcome.error->description.empty());
        // /drop reports a response and some data before it fails, so only the last event is the
        // same for all cases.
        EXPECT_EQ(outcome.events.back(), "failure");
    }
    EXPECT_EQ(fetch(refused).error->failingUrl, refused);
    // A refused connection may succeed later; an unsupported scheme will not, however often it is
    // tried.
    EXPECT_TRUE(fetch(refused).error->isRetryable());
    EXPECT_FALSE(fetch("gopher://127.0.0.1/x").error->isRetryable());
}

TEST_F(UrlLoaderTest, AnAnswerWithTwoDifferentLengthsFails) {
    // The answer is written out by hand to control the header fields exactly.
    test::ScriptedLoopbackServer scripted([](const std::string& target, const std::string&) {
        std::string lengths = target == "/two-fields" ? "Content-Length: 20\r\nContent-Length: 10"
                              : target == "/two-in-a-list" ? "Content-Length: 10, 20"
                              : target == "/repeated" ? "Content-Length: 20\r\nContent-Length: 20"
                                                      : "Content-Length: 20, 20";
        // The body has 20 bytes, which agrees with one of the two lengths in each conflicting
        // answer. The error must therefore come from the header fields and not from a body of the
        // wrong size.
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + lengths + "\r\n\r\n" +
               std::string(20, 'b');
    });
    ASSERT_TRUE(scripted.start());
    for (const char* path : {"/two-fields", "/two-in-a-list"}) {
        Outcome outcome = fetch(scripted.url(path));
        ASSERT_TRUE(outcome.error) << path;
        EXPECT_EQ(outcome.error->code, UrlError::kBadServerResponse);
        EXPECT_EQ(outcome.error->description,
                  "The server announced two different lengths for the file.");
        // The conflict is found before anything is reported, so the caller never acts on a
        // response with a doubtful length.
        EXPECT_EQ(outcome.events, std::vector<std::string>{"failure"}) << path;
    }
    // One length said twice is still one length.
    for (const char* path : {"/repeated", "/repeated-in-a-list"}) {
        Outcome outcome = fetch(scripted.url(path));
        EXPECT_FALSE(outcome.error) << path;
        EXPECT_EQ(outcome.body, std::string(20, 'b')) << path;
    }
}

TEST_F(UrlLoaderTest, TheReasonPhraseArrivesAsOneLineOfPrintableText) {
    test::ScriptedLoopbackServer scripted([](const std::string& target, const std::string&) {
        // The three status lines hold control characters, a phrase of 300 letters and no phrase at
        // all. Control characters are removed while the printable text around them stays, so
        // "]0;owned" remains as harmless letters, and a long phrase is cut at the limit.
        std::string status = target == "/escape" ? "404 Not\x1b]0;owned\x07 Found"
                             : target == "/long" ? "500 " + std::string(300, 'w')
                                                 : "204 ";
        return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n";
    });
    ASSERT_TRUE(scripted.start());
    struct Case {
        const char* path;
        std::string text;
    } cases[] = {
        {"/escape", "Not]0;owned Found"},
        {"/long", std::string(UrlResponse::kMaxStatusTextBytes, 'w')},
        {"/none", ""},
    };
    for (const auto& c : cases) {
        Outcome outcome = fetch(scripted.url(c.path));
        ASSERT_TRUE(outcome.response) << c.path;
        EXPECT_EQ(outcome.response->statusText, c.text) << c.path;
    }
}

TEST_F(UrlLoaderTest, ATransferThatStopsSendingTimesOut) {
    UrlRequest request;
    request.url = server.url("/stall");
    // The server accepts the request and sends its header fields, so this is the time without
    // progress in the body, not a failed connection. One second stays well below the 20 that
    // fetch() waits.
    request.timeoutSeconds = 1;
    Outcome outcome = fetch(std::move(request));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, UrlError::kTimedOut);
}

TEST_F(UrlLoaderTest, NoCallbackRunsAfterCancel) {
    Outcome outcome;
    auto connection = loader.start(UrlRequest{server.url("/stall")}, outcome.callbacks());
    // Waiting for the response first makes sure that the cancel hits a transfer in progress.
    ASSERT_TRUE(loop.waitUntil([&] { return outcome.response.has_value(); }, 10));
    connection->cancel();
    // Lets the server send the remaining 100 bytes, so there is something that could be reported
    // by mistake.
    stallGate.open();
    // Give the worker time to receive the rest and report it, if it wrongly would.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    loop.waitUntil([&] { return std::chrono::steady_clock::now() > until; }, 1);
    EXPECT_EQ(outcome.events, std::vector<std::string>{"response"});
}

TEST_F(UrlLoaderTest, AFailingLibraryCallEndsTheTransferWithAMessage) {
    using Failures = CurlSimulatedFailures;
    // Each case makes one step of the curl work fail and names a phrase the user's message must
    // contain.
    struct Case {
        const char* name;
        Failures failures;
        const char* says;
    } cases[] = {
        {"multi init", {.multiInit = true}, "could not be started"},
        {"add handle", {.addHandle = true}, "could not be started"},
        {"perform", {.perform = true}, "stopped"},
        {"poll", {.poll = true}, "stopped"},
        {"header list", {.headerList = true}, "header fields"},
    };
    for (const auto& c : cases) {
        // A loader of its own for each case, since the simulated failure is fixed when it is made.
        CurlUrlLoader failing(loop, cookies, trust, {}, c.failures);
        // Twice: a failure leaves the loader able to end the next transfer too.
        for (int round = 0; round < 2; ++round) {
            Outcome outcome;
            // /stall cannot finish while the gate is closed, so the end has to come from the
            // simulated failure.
            auto connection = failing.start(UrlRequest{server.url("/stall")}, outcome.callbacks());
            ASSERT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 10)) << c.name;
            ASSERT_TRUE(outcome.error) << c.name;
            EXPECT_EQ(outcome.events.back(), "failure") << c.name;
            EXPECT_EQ(outcome.error->code, UrlError::kUnknown) << c.name;
            EXPECT_NE(outcome.error->description.find(c.says), std::string::npos)
                << c.name << ": " << outcome.error->description;
        }
    }
}

TEST_F(UrlLoaderTest, ALargeBodyArrivesWholeWhileTheMainThreadLagsBehind) {
    Outcome outcome;
    auto connection = loader.start(UrlRequest{server.url("/big")}, outcome.callbacks());
    // The worker runs ahead and has to hold back until the main thread takes the data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 30));
    ASSERT_EQ(outcome.events, (std::vector<std::string>{"response", "data", "finish"}));
    ASSERT_EQ(outcome.body.size(), kBigSize);
    // Samples about 6140 positions. A step of 4099 moves the expected value by 83 each time and
    // falls at changing places within the chunks, so a missing or misplaced piece is caught
    // without testing 24 MiB byte by byte.
    for (size_t i = 0; i < kBigSize; i += 4099)
        ASSERT_EQ(outcome.body[i], static_cast<char>(i % 251)) << i;
}

TEST_F(UrlLoaderTest, AuthenticationChallengesAreAnsweredOrCancelled) {
    // Without a challenge handler the refusal is an ordinary answer.
    Outcome plain = fetch(server.url("/private"));
    ASSERT_TRUE(plain.response);
    EXPECT_EQ(plain.response->statusCode, 401);
    EXPECT_EQ(plain.body, "denied");

    std::vector<AuthChallenge> challenges;
    // Runs one transfer that answers its challenges from the list in turn. When the list is used
    // up the answer is nullopt, which cancels, so a server that keeps asking cannot keep the test
    // going. The challenges collect outside the lambda and must be cleared between runs.
    auto run = [&](std::vector<std::optional<UrlCredential>> answers) {
        Outcome outcome;
        auto callbacks = outcome.callbacks();
        size_t next = 0;
        callbacks.onChallenge = [&](const AuthChallenge& challenge, AuthAnswer answer) {
            challenges.push_back(challenge);
            answer(next < answers.size() ? answers[next++] : std::nullopt);
        };
        auto connection = loader.start(UrlRequest{server.url("/private")}, std::move(callbacks));
        EXPECT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 20));
        return outcome;
    };

    // Cancelling is an error with its own code, unlike the plain 401 above.
    Outcome cancelled = run({std::nullopt});
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code, UrlError::kUserCancelledAuthentication);
    ASSERT_EQ(challenges.size(), 1u);
    // The whole realm has to arrive, including the comma inside its quotes.
    EXPECT_EQ(challenges[0].realm, "Members, only");
    EXPECT_EQ(challenges[0].scheme, "Basic");
    EXPECT_EQ(challenges[0].host, "127.0.0.1");
    EXPECT_EQ(challenges[0].port, server.port());
    EXPECT_FALSE(challenges[0].proposedCredential);

    challenges.clear();
    // The wrong password leads to a second challenge, which reports one failure and proposes the
    // credential that was just refused. The second answer is accepted.
    Outcome answered = run({UrlCredential{"user", "wrong"}, UrlCredential{"user", "secret"}});
    EXPECT_EQ(answered.body, "welcome");
    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_EQ(challenges[1].previousFailureCount, 1);
    EXPECT_EQ(challenges[1].proposedCredential->password, "wrong");

    // The accepted credential is proposed the next time the same realm asks.
    challenges.clear();
    // The outcome does not matter here: cancelling at once is enough to have the challenge
    // recorded with its proposal.
    run({std::nullopt});
    ASSERT_EQ(challenges.size(), 1u);
    ASSERT_TRUE(challenges[0].proposedCredential);
    EXPECT_EQ(challenges[0].proposedCredential->password, "secret");
}

// A secure server on the loopback with a self-signed certificate for 127.0.0.1.
class UrlLoaderHttpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string cert = dir / "cert.pem";
        std::string key = dir / "key.pem";
        // The certificate has to exist before the server is built from it, which is why the server
        // is a pointer filled in here and not a plain member.
        ASSERT_TRUE(test::LoopbackServer::makeSelfSignedCertificate(cert, key));
        secure = std::make_unique<test::LoopbackServer>(cert, key);
        secure->server().Get("/secret", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("over tls", "text/plain");
        });
        ASSERT_TRUE(secure->start());
    }

    // Takes the loader as an argument because the tests build it with different certificate lists.
    Outcome fetch(CurlUrlLoader& loader) {
        Outcome outcome;
        auto connection = loader.start(UrlRequest{secure->url("/secret")}, outcome.callbacks());
        EXPECT_TRUE(loop.waitUntil([&] { return outcome.ended; }, 20));
        return outcome;
    }

    test::TempDir dir;
    std::unique_ptr<test::LoopbackServer> secure;
    test::VirtualRunLoop loop;
    CookieStore cookies{loop};
    HostTrust trust;
};

TEST_F(UrlLoaderHttpsTest, AnUntrustedCertificateFailsUntilItsHostIsAccepted) {
    CurlUrlLoader loader(loop, cookies, trust);
    // The certificate is signed by itself, so no authority vouches for it and the transfer ends
    // before any content is exchanged.
    Outcome refused = fetch(loader);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, UrlError::kServerCertificateUntrusted);
    EXPECT_EQ(refused.error->failingUrl, secure->url("/secret"));
    // The message names the host, as that is what a user would be asked to accept.
    EXPECT_NE(refused.error->description.find("127.0.0.1"), std::string::npos);

    // Acceptance is per host and takes effect on the same loader: the next transfer succeeds
    // without building a new one.
    loader.hostTrust().allowAnyCertificate("127.0.0.1");
    Outcome accepted = fetch(loader);
    EXPECT_FALSE(accepted.error);
    EXPECT_EQ(accepted.body, "over tls");
}

TEST_F(UrlLoaderHttpsTest, AMissingListOfCertificateAuthoritiesIsAnErrorOfItsOwn) {
    // A machine without the ca-certificates package has no such file.
    CurlUrlLoader loader(loop, cookies, trust, dir / "no-such-bundle.pem");
    Outcome refused = fetch(loader);
    ASSERT_TRUE(refused.error);
    // Kept apart from an untrusted certificate, because the cause lies on this machine and not
    // with the server. The message names the package to install, and trying again would not help.
    EXPECT_EQ(refused.error->code, UrlError::kNoTrustedCertificates);
    EXPECT_NE(refused.error->description.find("ca-certificates"), std::string::npos);
    EXPECT_FALSE(refused.error->isRetryable());

    // An accepted host needs no list.
    loader.hostTrust().allowAnyCertificate("127.0.0.1");
    EXPECT_EQ(fetch(loader).body, "over tls");
}

}  // namespace
}  // namespace md
