#pragma once

// Routes of a test HTTP server that fail the way servers out there do, and
// the check of the failure texts they cause.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace deziv::testing {

// Answers 404 with a short text, as a file server does for a file it lacks.
inline void serve_missing(httplib::Server& server, const std::string& path) {
  server.Get(path, [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("Entry not found", "text/plain");
  });
}

// Announces the whole length of `body`, then hangs up after a third of it.
inline void serve_cut_off(httplib::Server& server, const std::string& path,
                          const std::string& body) {
  server.Get(path, [body](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        body.size(), "application/octet-stream",
        [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= body.size() / 3) return false;
          sink.write(body.data() + offset, body.size() / 3);
          return true;
        });
  });
}

// `message` is `expected`, or, when only the beginning is known, starts with
// it and goes on with the HTTP client's description of the failure.
inline void expect_failure_text(const std::string& message, const std::string& expected,
                                bool prefix_only) {
  if (prefix_only) {
    EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
    EXPECT_GT(message.size(), expected.size()) << "no description of the failure";
  } else {
    EXPECT_EQ(message, expected);
  }
}

}  // namespace deziv::testing
