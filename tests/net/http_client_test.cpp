// The HTTP client against servers on this machine: what each request sends,
// what comes back to the caller, and the policies' time-outs, redirects,
// schemes and proxy.

#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "base/app_version.hpp"
#include "support/failing_http_routes.hpp"
#include "support/local_http_server.hpp"
#include "support/response_gate.hpp"
#include "support/scoped_env.hpp"

namespace deziv {
namespace {

using testing::expect_failure_text;
using testing::LocalHttpServer;
using testing::ResponseGate;
using testing::ScopedEnv;
using testing::serve_cut_off;
using testing::serve_missing;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes cover
// the whole range 0 to 255, so NULs and non-text values travel too.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(11);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// The span only points at the string's bytes, so the string must outlive the request. A temporary
// passed here and kept past the full expression would dangle.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A proxy named in the environment: it answers every request itself, so a
// request that went through it shows in its count and its answer.
class EnvironmentProxy {
 public:
  // The server has to be up before http_proxy_ is initialised, because its address becomes the
  // variable's value. Both spellings of no_proxy are given no value, since curl reads either one
  // and an inherited exclusion for the loopback address would let requests bypass this proxy.
  EnvironmentProxy()
      : server_([this](httplib::Server& s) {
          s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content("from the proxy", "text/plain");
            // Handled ends httplib's processing before any route is looked up, so one handler
            // answers every path and method.
            return httplib::Server::HandlerResponse::Handled;
          });
        }),
        http_proxy_("http_proxy", server_.base_url()),
        no_proxy_("no_proxy", std::nullopt),
        no_proxy_upper_("NO_PROXY", std::nullopt) {}

  // Atomic because the server's threads increment it while the test reads it. Declared before
  // server_, it exists before the first request can arrive and is destroyed after the server.
  std::atomic<int> requests = 0;

 private:
  LocalHttpServer server_;
  ScopedEnv http_proxy_;
  ScopedEnv no_proxy_;
  ScopedEnv no_proxy_upper_;
};

// The pieces of a streamed GET as the consumer saw them.
struct Streamed {
  // One entry for each start of a response, so the length shows how often the consumer was started
  // and the value shows which size was announced.
  std::vector<std::uint64_t> totals;
  std::string body;
  Result<void> outcome;
};

// Runs one GET with a client of its own and a consumer that accepts everything. Whatever arrived
// before a failure stays in totals and body beside the error in outcome, so a test can check both.
Streamed stream(const std::string& url, const HttpGetOptions& options = {},
                HttpPolicy policy = HttpPolicy::network()) {
  Streamed streamed;
  HttpStreamConsumer consumer{
      [&](std::uint64_t total) -> Result<void> {
        streamed.totals.push_back(total);
        return {};
      },
      [&](const char* data, std::size_t size) -> Result<void> {
        // Checked for each piece: the client may hand over less than a full read buffer, but not
        // more.
        EXPECT_LE(size, kReadBufferSize);
        streamed.body.append(data, size);
        return {};
      },
  };
  streamed.outcome = HttpClient(std::move(policy)).get_stream(url, consumer, options);
  return streamed;
}

TEST(HttpGet, OnlyTheFinalAnswerAfterRedirectsReachesTheConsumer) {
  const std::string body = random_bytes(300000);
  // Declared before the server, like body, because the handlers refer to both and the server must
  // be gone before they are.
  httplib::Headers final_headers;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/first", [](const httplib::Request&, httplib::Response& response) {
      // This redirect has a body of its own. If the client passed on intermediate answers, these
      // ten bytes would appear in streamed.body and their size in streamed.totals.
      response.set_content("moved away", "text/plain");
      response.set_redirect("/second", 301);
    });
    s.Get("/second", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/final", 302);
    });
    s.Get("/final", [&](const httplib::Request& request, httplib::Response& response) {
      final_headers = request.headers;
      response.set_content(body, "application/octet-stream");
    });
  });
  HttpGetOptions options;
  options.accept = "application/octet-stream";

  auto streamed = stream(server.base_url() + "/first", options);

  ASSERT_TRUE(streamed.outcome.ok()) << streamed.outcome.error();
  // Exactly one total, 300000, so the consumer was started once, for the third answer, and not for
  // either redirect.
  EXPECT_EQ(streamed.totals, std::vector<std::uint64_t>{body.size()});
  EXPECT_TRUE(streamed.body == body);
  // The headers were captured at the last address, which shows that the caller's Accept and the
  // client's User-Agent survive both redirects.
  EXPECT_EQ(final_headers.find("Accept")->second, "application/octet-stream");
  EXPECT_EQ(final_headers.find("User-Agent")->second, std::string("zelvik-deziv/") + kAppVersion);
}

TEST(HttpGet, AnEmptyOrUnannouncedBodyStillStartsTheResponseOnce) {
  LocalHttpServer server([](httplib::Server& s) {
    // A 204 carries no body, so no piece is delivered. The start callback still has to run,
    // otherwise a consumer that creates its file there would end up with none.
    s.Get("/empty",
          [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
      // A chunked answer has no Content-Length, so the consumer is told 0 although three bytes
      // follow. A total of 0 therefore means either empty or unknown.
      response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        sink.done();
        return true;
      });
    });
  });
  HttpGetOptions with_status_check;
  with_status_check.status_failure = "the update feed answered with status: ";
  // Asking for a custom status message must not change how a successful answer is delivered, so
  // both option sets expect the same totals and bodies.
  for (const auto& options : {HttpGetOptions{}, with_status_check}) {
    auto empty = stream(server.base_url() + "/empty", options);
    ASSERT_TRUE(empty.outcome.ok()) << empty.outcome.error();
    EXPECT_EQ(empty.totals, std::vector<std::uint64_t>{0});
    EXPECT_EQ(empty.body, "");

    auto chunked = stream(server.base_url() + "/chunked", options);
    ASSERT_TRUE(chunked.outcome.ok()) << chunked.outcome.error();
    EXPECT_EQ(chunked.totals, std::vector<std::uint64_t>{0});
    EXPECT_EQ(chunked.body, "abc");
  }
}

TEST(HttpGet, FailuresNameTheTransferAndTheStepThatFailed) {
  const std::string body = random_bytes(200000);
  LocalHttpServer server([&](httplib::Server& s) {
    serve_missing(s, "/missing");
    serve_cut_off(s, "/cut", body);
  });

  struct Case {
    std::string url;
    std::string subject;
    std::optional<std::string> status_failure;
    std::string message;  // exact, or the beginning when `prefix_only`
    bool prefix_only;
  };
  // Without status_failure, a 404 is reported as the subject, " request failed: " and curl's text.
  // With it, the caller's text is followed by the bare code, and the subject is not used. A
  // connection that is never made also counts as a failed request, while a body that breaks off
  // midway is a read error.
  const std::vector<Case> cases{
      {server.base_url() + "/missing", "download", std::nullopt,
       "download request failed: The requested URL returned error: 404", false},
      {server.base_url() + "/missing", "update feed", "the update feed answered with status: ",
       "the update feed answered with status: 404", false},
      // Nothing listens on port 1.
      {"http://127.0.0.1:1/feed", "update feed", std::nullopt,
       "update feed request failed: ", true},
      {server.base_url() + "/cut", "update feed", std::nullopt, "update feed read error: ", true},
  };
  for (const auto& c : cases) {
    // The /missing address appears twice, so the subject is needed to tell which row failed.
    SCOPED_TRACE(c.url + " as " + c.subject);
    HttpGetOptions options;
    options.subject = c.subject;
    options.status_failure = c.status_failure;

    auto streamed = stream(c.url, options);

    ASSERT_FALSE(streamed.outcome.ok());
    expect_failure_text(streamed.outcome.error(), c.message, c.prefix_only);
    // A failed answer never reaches the consumer.
    if (c.url.ends_with("/missing")) {
      EXPECT_TRUE(streamed.totals.empty());
    }
  }
}

TEST(HttpGet, TheConsumersErrorsEndTheTransferAndComeBackUnchanged) {
  const std::string body = random_bytes(500000);
  LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/file", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/octet-stream");
    });
  });
  // Shared by both consumers and not reset between the transfers: it must still be 0 after the
  // refused start, and 1 after the refused body, whose first piece ends the transfer.
  int pieces = 0;
  HttpStreamConsumer refuses_start{
      [](std::uint64_t) -> Result<void> { return fail("couldn't create file: No space"); },
      [&](const char*, std::size_t) -> Result<void> {
        ++pieces;
        return {};
      },
  };
  HttpStreamConsumer refuses_body{
      [](std::uint64_t) -> Result<void> { return {}; },
      [&](const char*, std::size_t) -> Result<void> {
        ++pieces;
        return fail("write error: No space");
      },
  };
  HttpClient client(HttpPolicy::network());
  // Compared in full, so no "download request failed: " or similar prefix may be put before the
  // consumer's own text.
  EXPECT_EQ(client.get_stream(server.base_url() + "/file", refuses_start).error(),
            "couldn't create file: No space");
  EXPECT_EQ(pieces, 0);
  EXPECT_EQ(client.get_stream(server.base_url() + "/file", refuses_body).error(),
            "write error: No space");
  EXPECT_EQ(pieces, 1);
}

TEST(HttpPolicy, NetworkRequestsFollowFiveRedirectsWithinTheirSchemes) {
  std::atomic<int> requests = 0;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/loop", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_redirect("/loop", 302);
    });
  });

  auto looped = stream(server.base_url() + "/loop");
  ASSERT_FALSE(looped.outcome.ok());
  EXPECT_EQ(looped.outcome.error().rfind("download request failed: ", 0), 0u)
      << looped.outcome.error();
  EXPECT_EQ(requests, 6);  // the first and five redirects

  // An https-only client does not even ask a plain http address.
  requests = 0;
  HttpGetOptions options;
  options.subject = "update feed";
  // The address is plain http on a server that would answer and count the request. The refusal
  // therefore comes from the client's scheme limit and not from a missing listener.
  auto refused = stream(server.base_url() + "/loop", options, HttpPolicy::network("https"));
  ASSERT_FALSE(refused.outcome.ok());
  EXPECT_EQ(refused.outcome.error().rfind("update feed request failed: ", 0), 0u)
      << refused.outcome.error();
  EXPECT_EQ(requests, 0);
}

TEST(HttpPolicy, NetworkRequestsGoThroughTheEnvironmentsProxyButThisMachinesNever) {
  LocalHttpServer server([](httplib::Server& s) {
    s.Get("/file", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("from the server", "text/plain");
    });
    s.Post("/inference", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("from the server", "text/plain");
    });
  });
  EnvironmentProxy proxy;

  // The URL names the local server directly, yet the proxy's text comes back, because the network
  // policy takes its proxy from the environment.
  EXPECT_EQ(stream(server.base_url() + "/file").body, "from the proxy");
  EXPECT_EQ(proxy.requests, 1);

  // The proxy variables are still set here, so it is the policy that keeps this client away from
  // the proxy.
  HttpClient this_machine(HttpPolicy::this_machine(std::chrono::seconds(30)));
  EXPECT_EQ(this_machine.post(server.base_url() + "/inference", "text/plain", {}).value().body,
            "from the server");
  // Nothing listens on port 1: only a proxy could have answered.
  EXPECT_EQ(this_machine.probe("http://127.0.0.1:1/inference"), 0);
  // Still the single request of the GET above: neither the post nor the probe was added to the
  // count.
  EXPECT_EQ(proxy.requests, 1);
}

TEST(HttpPost, SendsTheBodyAsItIsWithItsTypeAndCollectsTheAnswer) {
  // Large enough that curl would otherwise ask the server to confirm it first.
  const std::string body = random_bytes(2 << 20);
  // The answer travels as it is, a NUL inside included.
  const std::string answer_text("Grüße\0mehr", sizeof "Grüße\0mehr" - 1);
  // Written by the handler on a server thread and read only after post has returned. It is
  // declared before the server so that it outlives the handler.
  httplib::Request received;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Post("/inference", [&](const httplib::Request& request, httplib::Response& response) {
      received = request;
      response.set_content(answer_text, "text/plain");
    });
  });
  HttpClient client(HttpPolicy::this_machine(std::chrono::seconds(30)));

  auto answer = client.post(server.base_url() + "/inference", "audio/wav; rate=16000",
                            bytes_of(body));

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().body, answer_text);
  EXPECT_EQ(answer.value().content_type, "text/plain");
  EXPECT_TRUE(received.body == body);
  EXPECT_EQ(received.get_header_value("Content-Type"), "audio/wav; rate=16000");
  // curl announces such a confirmation with an "Expect: 100-continue" header and holds the body
  // back while it waits, so the header's absence shows the body was sent straight away.
  EXPECT_FALSE(received.has_header("Expect"));
}

TEST(HttpPost, AnErrorStatusAnOverlongAnswerATimeOutAndAGiveUpEachFailTheRequest) {
  // Holds back every /slow answer until it is opened. It is declared before the server because the
  // handlers wait on it.
  ResponseGate gate;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Post("/long", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(5 << 20, 'a'), "text/plain");
    });
    s.Post("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("boom", "text/plain");
    });
    s.Post("/slow", [&](const httplib::Request&, httplib::Response& response) {
      gate.wait();
      response.set_content("late", "text/plain");
    });
  });
  const std::string body = "phrase";

  auto broken = HttpClient(HttpPolicy::this_machine(std::chrono::seconds(30)))
                    .post(server.base_url() + "/broken", "text/plain", bytes_of(body));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "The requested URL returned error: 500");

  HttpClient client(HttpPolicy::this_machine(std::chrono::seconds(30)));
  // The limit equals the answer's size, 5 << 20 or 5242880 bytes, so the limit itself is still
  // allowed. The empty braces before it stand for no give-up check.
  auto just_fits = client.post(server.base_url() + "/long", "text/plain", bytes_of(body), {},
                               5 << 20);
  ASSERT_TRUE(just_fits.ok()) << just_fits.error();
  EXPECT_EQ(just_fits.value().body.size(), std::size_t{5 << 20});
  // The same answer with a smaller limit fails as a whole; the caller gets no shortened body, only
  // an error that names the limit.
  auto too_long = client.post(server.base_url() + "/long", "text/plain", bytes_of(body), {},
                              100000);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "the answer is longer than 100000 bytes");

  // The gate is still closed, so no answer can arrive within the 300 ms and the time-out has to
  // end the request.
  auto timed_out = HttpClient(HttpPolicy::this_machine(std::chrono::milliseconds(300)))
                       .post(server.base_url() + "/slow", "text/plain", bytes_of(body));
  ASSERT_FALSE(timed_out.ok());
  // Only this phrase is looked for, since curl's message also contains measured figures that vary
  // from run to run.
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  std::atomic<int> checks = 0;
  // The check is asked repeatedly while the request waits. Calls one and two return nothing and
  // let it go on; the third returns a text, which ends the request and becomes its error
  // unchanged, long before the 30 seconds are over.
  auto given_up = HttpClient(HttpPolicy::this_machine(std::chrono::seconds(30)))
                      .post(server.base_url() + "/slow", "text/plain", bytes_of(body),
                            [&]() -> std::optional<std::string> {
                              if (++checks < 3) return std::nullopt;
                              return "the speech engine stopped";
                            });
  // Releases the handlers still waiting for the two abandoned requests, so that the server can
  // finish. Opened any earlier, /slow would answer and neither the time-out nor the give-up would
  // be exercised.
  gate.open();
  ASSERT_FALSE(given_up.ok());
  EXPECT_EQ(given_up.error(), "the speech engine stopped");
}

TEST(HttpProbe, ReturnsTheStatusOrNothingWhenNoServerAnswers) {
  httplib::Request received;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Post("/inference", [&](const httplib::Request& request, httplib::Response& response) {
      received = request;
      response.status = 500;
    });
    s.Post("/ready", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
  });
  HttpClient client(HttpPolicy::this_machine(std::chrono::seconds(30)));

  // An error status still proves that a server is there, so the probe returns 500 as a plain
  // number where post would fail.
  EXPECT_EQ(client.probe(server.base_url() + "/inference"), 500);
  EXPECT_EQ(received.method, "POST");
  // The probe is a POST without a body, so it reaches the same route as a real request but carries
  // no data.
  EXPECT_EQ(received.body, "");
  EXPECT_EQ(client.probe(server.base_url() + "/ready"), 200);
  // No route is registered for this path, and httplib answers such requests with 404 by itself.
  EXPECT_EQ(client.probe(server.base_url() + "/elsewhere"), 404);
  EXPECT_EQ(client.probe("http://127.0.0.1:1/inference"), 0);
}

}  // namespace
}  // namespace deziv
