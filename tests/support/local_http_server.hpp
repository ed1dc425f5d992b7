#pragma once

// An HTTP server on 127.0.0.1 at a free port, serving the routes the test
// sets up, stopped and joined when the object goes away.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace deziv::testing {

class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) std::abort();
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running()) {
      if (std::chrono::steady_clock::now() > deadline) std::abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LocalHttpServer() {
    server_.stop();
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Answers `body` chunked, in uneven pieces, so that the client sees many
// small reads and no length up front.
inline void answer_in_pieces(httplib::Response& response, std::string body) {
  response.set_chunked_content_provider(
      "application/octet-stream", [body = std::move(body)](std::size_t offset,
                                                           httplib::DataSink& sink) {
        std::size_t piece = std::min<std::size_t>(7919, body.size() - offset);
        if (piece > 0) sink.write(body.data() + offset, piece);
        if (offset + piece == body.size()) sink.done();
        return true;
      });
}

}  // namespace deziv::testing
