/*
 * Runs downloads against an HTTP server inside the test process and checks the events sent, the
 * files left behind and the rules for starting, stopping and cancelling. A test makes a body,
 * serves it, and builds a job with tiny_job, which swaps the catalog digest for one that suits the
 * test. It then either calls run_download, which has sent its outcome by the time it returns, or
 * start_download, which works on a pool and needs waiting for. Tests that must catch a download in
 * progress hold the response at a ResponseGate and open it later. Bodies and gates are declared
 * before the server, as handlers refer to them.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

#include "models/download_job.hpp"
#include "models/download_worker.hpp"
#include "models_fixture.hpp"
#include "support/failing_http_routes.hpp"
#include "support/local_http_server.hpp"
#include "support/response_gate.hpp"

namespace deziv {
namespace {

using testing::expect_failure_text;
using testing::LocalHttpServer;
using testing::ResponseGate;
using testing::ModelsFixture;
using testing::read_file;
using testing::serve_cut_off;
using testing::serve_missing;

// An upper limit, not a delay: waits end as soon as their condition holds. It has to stay below
// the minute after which a stalled transfer fails by itself, or the stop and cancel tests could
// pass through that timeout.
constexpr auto kEventWait = std::chrono::seconds(30);

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Varied bytes make
// a lost, repeated or misplaced piece change the digest, and zero bytes among them would expose
// text handling.
std::string random_bytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Computes the digest apart from sha256_file, so the expected value does not come from the code
// under test. The 32 bytes of SHA-256 become 64 lower-case digits.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string upper(std::string text) {
  // Taken as unsigned char, because toupper is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Serves `body` for a path, announcing its length or sending it chunked.
void serve(httplib::Server& server, const std::string& path, const std::string& body,
           bool chunked) {
  // `body` is captured by value: the handler runs on a server thread, long after this function has
  // returned.
  server.Get(path, [body, chunked](const httplib::Request&, httplib::Response& response) {
    if (!chunked) {
      response.set_content(body, "application/octet-stream");
      return;
    }
    // Without an announced length the download cannot know the size, and its progress events carry
    // a total of 0.
    testing::answer_in_pieces(response, body);
  });
}

// The model's file: a little of the body, then nothing until the test opens
// the gate.
void serve_stalled(httplib::Server& server, const std::string& body, ResponseGate& gate) {
  // Captures by reference, so the caller's `body` and `gate` must outlive the server.
  server.Get("/ggml-tiny.en.bin", [&](const httplib::Request&, httplib::Response& response) {
    auto stall = [&](std::size_t, httplib::DataSink& sink) {
      sink.write(body.data(), 1000);
      gate.wait();
      // Ends the response without completing it, so a stalled download can't succeed even after
      // the gate opens.
      return false;
    };
    response.set_chunked_content_provider("application/octet-stream", stall);
  });
}

// A tiny.en download job from `base_url` into the fixture's models folder.
DownloadJob tiny_job(ModelsFixture& f, const std::string& base_url, std::string digest) {
  // models_dir also creates the folder, so the job has somewhere to write its partial file. A test
  // that wants the folder missing must remove it after this call.
  auto dir = models_dir();
  EXPECT_TRUE(dir.ok());
  DownloadJob job = make_download_job(f.app, *find_model("tiny.en"), dir.value(), base_url);
  // The catalog's digest belongs to the real model file and would refuse the test's body.
  job.expected_digest = std::move(digest);
  return job;
}

// The events of one finished download: its progress payloads and its one
// outcome, which must come last.
struct Finished {
  std::vector<Json> progress;
  Json outcome;
};

// Sorts the recorded events by name and checks their order on the way: a progress event after the
// outcome fails, and so does having no outcome or more than one. Call it only once the download
// has ended, because it reads the events recorded so far and does not wait.
Finished finished_download(const ModelsFixture& f) {
  auto events = f.app->events();
  Finished finished;
  int outcomes = 0;
  for (const auto& event : events) {
    if (event.name == kModelProgressEvent) {
      EXPECT_EQ(outcomes, 0) << "progress after the outcome";
      finished.progress.push_back(event.payload);
    } else if (event.name == kModelReadyEvent) {
      ++outcomes;
      finished.outcome = event.payload;
    }
  }
  EXPECT_EQ(outcomes, 1);
  return finished;
}

// Builds the complete payload, so comparing with it also catches additional or missing keys.
Json outcome_json(const std::string& id, bool ok, const std::string& message) {
  Json json = Json::object();
  json["id"] = id;
  json["ok"] = ok;
  json["message"] = message;
  return json;
}

// One way of serving a body that must succeed. `chunked` hides the size, `redirected` puts the
// body behind a 302, and `upper_case_digest` changes only the letter case of the expected digest.
struct SuccessCase {
  const char* name;
  std::size_t size;
  bool chunked;
  bool redirected;
  bool upper_case_digest;
};

TEST(ModelDownload, SuccessfulDownloadsReportProgressThenCompleteAndCountAsDownloaded) {
  const std::vector<SuccessCase> cases{
      {"with length", 700000, false, false, false},
      {"chunked", 300000, true, false, false},
      {"redirected", 200000, false, true, false},
      {"upper-case digest", 100000, false, false, true},
      {"empty body", 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelsFixture f;
    const std::string body = random_bytes(c.size);
    LocalHttpServer server([&](httplib::Server& s) {
      // In the redirected case the catalog path holds only the 302, so the body can be had only by
      // following it.
      const std::string path = c.redirected ? "/elsewhere/blob" : "/ggml-tiny.en.bin";
      serve(s, path, body, c.chunked);
      if (c.redirected) {
        s.Get("/ggml-tiny.en.bin", [](const httplib::Request&, httplib::Response& response) {
          response.set_redirect("/elsewhere/blob", 302);
        });
      }
    });
    const std::string digest = sha256_hex(body);
    auto job = tiny_job(f, server.base_url(), c.upper_case_digest ? upper(digest) : digest);
    // A leftover of an interrupted earlier attempt is overwritten.
    f.put_file("ggml-tiny.en.bin.part", std::string(1000000, 'x'));

    // The leftover of 1,000,000 bytes is longer than the largest body of 700,000. Were it not
    // truncated, its tail would stay behind the new bytes and spoil the digest.
    run_download(job);

    auto finished = finished_download(f);
    EXPECT_EQ(finished.outcome, outcome_json("tiny.en", true, "Download complete."));
    // Guards front() and back() below, which need at least one event.
    ASSERT_FALSE(finished.progress.empty());
    const std::uint64_t total = c.chunked ? 0 : body.size();
    // Shown from the start, with the size when the server gave it.
    EXPECT_EQ(finished.progress.front().at("received"), 0u);
    std::uint64_t previous = 0;
    for (const auto& progress : finished.progress) {
      EXPECT_EQ(progress.at("id"), "tiny.en");
      EXPECT_EQ(progress.at("total"), total);
      // Equal values are allowed: the closing report may repeat the amount of the one before it.
      EXPECT_GE(progress.at("received").get<std::uint64_t>(), previous);
      previous = progress.at("received");
    }
    // The last report has to reach the full size however the reports before it were spaced. For
    // the chunked case that is received 300000 with total 0, for the empty body 0 and 0.
    Json last = Json::object();
    last["id"] = "tiny.en";
    last["received"] = body.size();
    last["total"] = total;
    EXPECT_EQ(finished.progress.back(), last);

    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both bodies when they differ.
    EXPECT_TRUE(read_file(f.models_folder() / "ggml-tiny.en.bin") == body);
    EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin.part"));
    auto models = f.surface.call("list_models");
    ASSERT_TRUE(models.ok()) << models.error();
    EXPECT_EQ(models.value()[0].at("downloaded"), true);
    // The neighbouring entry stays false, so the file counts for its own model only.
    EXPECT_EQ(models.value()[1].at("downloaded"), false);
  }
}

TEST(ModelDownload, AFastSmallBodyGivesOneProgressEventAtTheStartAndOneAtTheEnd) {
  ModelsFixture f;
  const std::string body = random_bytes(4000);
  LocalHttpServer server([&](httplib::Server& s) { serve(s, "/ggml-tiny.en.bin", body, false); });
  // Cleared only around the download and restored before the checks. With a umask of 022 the file
  // would show 0644 and the requested 0666 could not be seen.
  mode_t old_mask = ::umask(0);
  run_download(tiny_job(f, server.base_url(), sha256_hex(body)));
  ::umask(old_mask);
  auto finished = finished_download(f);
  // Created 0666, narrowed only by the umask.
  EXPECT_EQ(std::filesystem::status(f.models_folder() / "ggml-tiny.en.bin").permissions(),
            std::filesystem::perms(0666));
  // Exactly two: a body of 4000 bytes arrives too quickly for a report between the first and the
  // last.
  ASSERT_EQ(finished.progress.size(), 2u);
  EXPECT_EQ(finished.progress[0].dump(), R"({"id":"tiny.en","received":0,"total":4000})");
  EXPECT_EQ(finished.progress[1].dump(), R"({"id":"tiny.en","received":4000,"total":4000})");
  EXPECT_EQ(finished.outcome.at("ok"), true);
}

// Five pieces of 200000 bytes with 300 ms before each but the first make the transfer last at
// least 1.2 seconds, long enough for reports on the way.
TEST(ModelDownload, ASlowBodyReportsProgressOnTheWayButNotForEveryRead) {
  ModelsFixture f;
  constexpr std::size_t kPieces = 5;
  constexpr std::size_t kPiece = 200000;
  const std::string body = random_bytes(kPieces * kPiece);
  LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/ggml-tiny.en.bin", [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            // A slow line: the pieces come well over the progress interval apart.
            if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The offset grows by what was written: 0, 200000 and so on up to 800000, where 800000
            // + 200000 equals the body size and done() closes the response.
            sink.write(body.data() + offset, kPiece);
            if (offset + kPiece == body.size()) sink.done();
            return true;
          });
    });
  });
  run_download(tiny_job(f, server.base_url(), sha256_hex(body)));

  auto finished = finished_download(f);
  EXPECT_EQ(finished.outcome.at("ok"), true);
  // Each late piece may be reported, each read of it may not: a piece takes
  // several reads.
  ASSERT_GE(finished.progress.size(), 2u);
  // At most 6: a report at the start and no more than one for each of the five pieces. One report
  // for each read would go past that.
  EXPECT_LE(finished.progress.size(), kPieces + 1);
  for (std::size_t i = 0; i < finished.progress.size(); ++i) {
    // The body is sent in chunks, so the size stays unknown to the end, even in the last report.
    EXPECT_EQ(finished.progress[i].at("total"), 0);
    // Only the last report may repeat the one before it.
    if (i > 0 && i + 1 < finished.progress.size()) {
      EXPECT_GT(finished.progress[i].at("received").get<std::uint64_t>(),
                finished.progress[i - 1].at("received").get<std::uint64_t>());
    }
  }
  EXPECT_EQ(finished.progress.back().at("received"), body.size());
}

// The digest is checked before the model's place is touched, so a failed check costs the user
// nothing that was there before. Both runs expect the partial file to be gone.
TEST(ModelDownload, AWrongDigestDiscardsTheDownloadAndKeepsAnEarlierModel) {
  for (bool earlier_model : {false, true}) {
    SCOPED_TRACE(earlier_model ? "earlier model on disk" : "nothing on disk");
    ModelsFixture f;
    const std::string body = random_bytes(150000);
    LocalHttpServer server([&](httplib::Server& s) { serve(s, "/ggml-tiny.en.bin", body, false); });
    if (earlier_model) f.put_file("ggml-tiny.en.bin", "earlier weights");
    // A well-formed digest of other text, so that the only thing wrong is the mismatch, and the
    // message can be checked with both values in it.
    const std::string expected = sha256_hex("something else");

    run_download(tiny_job(f, server.base_url(), expected));

    auto finished = finished_download(f);
    EXPECT_EQ(finished.outcome,
              outcome_json("tiny.en", false,
                           "Integrity check failed — the download was discarded. Expected sha256 " +
                               expected + ", got " + sha256_hex(body) + ". Please try again."));
    EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin.part"));
    if (earlier_model) {
      EXPECT_EQ(read_file(f.models_folder() / "ggml-tiny.en.bin"), "earlier weights");
    } else {
      EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin"));
    }
  }
}

TEST(ModelDownload, TransferFailuresRemoveThePartialFileAndLeaveTheModelAlone) {
  const std::string body = random_bytes(200000);
  // One server for all cases; the folder in the base URL picks the failure, as the job appends the
  // file name to it.
  LocalHttpServer server([&](httplib::Server& s) {
    serve_missing(s, "/missing/ggml-tiny.en.bin");
    serve_cut_off(s, "/cut/ggml-tiny.en.bin", body);
  });

  // Only the 404 text is compared in full. The other two are checked by their beginning, which
  // tells a request that got no answer from a body that broke off.
  struct FailureCase {
    std::string base_url;
    std::string message;  // exact, or the beginning when `prefix_only`
    bool prefix_only;
  };
  const std::vector<FailureCase> cases{
      {server.base_url() + "/missing",
       "download request failed: The requested URL returned error: 404", false},
      // Nothing listens on port 1.
      {"http://127.0.0.1:1", "download request failed: ", true},
      {server.base_url() + "/cut", "download read error: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    ModelsFixture f;
    // Present before the run, so its absence afterwards shows that cleaning up happens even when
    // not one byte of the body arrived.
    f.put_file("ggml-tiny.en.bin.part", "leftover");
    f.put_file("ggml-tiny.en.bin", "earlier weights");

    run_download(tiny_job(f, c.base_url, sha256_hex(body)));

    auto finished = finished_download(f);
    EXPECT_EQ(finished.outcome.at("id"), "tiny.en");
    EXPECT_EQ(finished.outcome.at("ok"), false);
    expect_failure_text(finished.outcome.at("message"), c.message, c.prefix_only);
    EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin.part"));
    EXPECT_EQ(read_file(f.models_folder() / "ggml-tiny.en.bin"), "earlier weights");
  }
}

TEST(ModelDownload, FileFailuresNameTheStepThatFailed) {
  const std::string body = random_bytes(5000);
  LocalHttpServer server([&](httplib::Server& s) { serve(s, "/ggml-tiny.en.bin", body, false); });
  {
    // The models folder vanished after the job was made.
    ModelsFixture f;
    auto job = tiny_job(f, server.base_url(), sha256_hex(body));
    // Has to follow tiny_job, which creates the folder. The job keeps its paths, and creating the
    // partial file is then the first step to fail.
    std::filesystem::remove_all(f.models_folder());
    run_download(job);
    EXPECT_EQ(finished_download(f).outcome,
              outcome_json("tiny.en", false, "couldn't create file: No such file or directory"));
  }
  {
    // A folder in the model's place cannot be replaced by the rename.
    ModelsFixture f;
    auto job = tiny_job(f, server.base_url(), sha256_hex(body));
    // Here the transfer and the digest check succeed and only the last step fails. The inner
    // folder lets the test see afterwards that the obstacle was left as it was.
    std::filesystem::create_directories(f.models_folder() / "ggml-tiny.en.bin" / "inside");
    run_download(job);
    EXPECT_EQ(finished_download(f).outcome,
              outcome_json("tiny.en", false, "couldn't finalize file: Is a directory"));
    EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin.part"));
    EXPECT_TRUE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin" / "inside"));
  }
}

// Polls every 5 ms until the predicate holds and returns false once kEventWait has passed, so
// callers must check the result. The steady clock keeps the limit free of changes to the system
// time.
template <typename Predicate>
bool eventually(Predicate predicate) {
  auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ModelDownload, ASecondRequestWhileTheModelIsDownloadingStartsNoSecondWriter) {
  ModelsFixture f;
  const std::string body = random_bytes(300000);
  ResponseGate gate;
  // Atomic, because server threads count while the test thread reads.
  std::atomic<int> requests = 0;
  LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/ggml-tiny.en.bin", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_chunked_content_provider(
          "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            // The first call sends 1000 bytes and holds the download at the gate; the next one has
            // offset 1000 and sends the remaining 299000.
            if (offset == 0) {
              sink.write(body.data(), 1000);
              gate.wait();
              return true;
            }
            sink.write(body.data() + offset, body.size() - offset);
            sink.done();
            return true;
          });
    });
  });
  auto job = tiny_job(f, server.base_url(), sha256_hex(body));
  const auto partial = f.models_folder() / "ggml-tiny.en.bin.part";

  ASSERT_TRUE(start_download(f.surface.pool(), job));
  // Waits for the partial file, so that the requests below surely meet a running download and not
  // one still queued.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(partial); }));

  // Both the command and a direct start leave the running download alone.
  EXPECT_EQ(f.surface.call("download_model", R"({"id":"tiny.en"})").value(), nullptr);
  // False means that this model is already being fetched; the job is dropped and not queued for
  // later.
  EXPECT_FALSE(start_download(f.surface.pool(), job));
  EXPECT_TRUE(std::filesystem::exists(partial));
  // The refused requests send no outcome of their own, which a listener would take for the end of
  // the running download.
  EXPECT_TRUE(f.app->payloads(kModelReadyEvent).empty());

  gate.open();
  ASSERT_TRUE(f.app->wait_for_events(kModelReadyEvent, 1, kEventWait));
  EXPECT_EQ(f.app->payloads(kModelReadyEvent)[0],
            outcome_json("tiny.en", true, "Download complete."));
  EXPECT_TRUE(read_file(f.models_folder() / "ggml-tiny.en.bin") == body);
  EXPECT_EQ(requests, 1);

  // Once the outcome is out, the model can be fetched again.
  ASSERT_TRUE(start_download(f.surface.pool(), job));
  // The count covers the whole test, so 2 means one more outcome than the first download gave.
  ASSERT_TRUE(f.app->wait_for_events(kModelReadyEvent, 2, kEventWait));
  EXPECT_EQ(f.app->payloads(kModelReadyEvent)[1].at("ok"), true);
  EXPECT_EQ(requests, 2);
}

TEST(ModelDownload, StoppingThePoolBreaksOffAStalledDownloadAndRemovesItsPartialFile) {
  ModelsFixture f;
  const std::string body = random_bytes(300000);
  ResponseGate gate;
  LocalHttpServer server([&](httplib::Server& s) { serve_stalled(s, body, gate); });
  auto job = tiny_job(f, server.base_url(), sha256_hex(body));
  const auto partial = f.models_folder() / "ggml-tiny.en.bin.part";
  // A pool of its own with one worker, because this test stops it; the fixture's pool is left
  // alone.
  WorkerPool pool(1);
  ASSERT_TRUE(start_download(pool, job));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(partial); }));

  // Well before the minute after which a stalled transfer fails by itself.
  auto stopping = std::async(std::launch::async, [&] { pool.stop(); });
  // stop() runs on another thread so that a stop that hangs shows up as a timeout here and does
  // not block the test.
  const bool stopped = stopping.wait_for(kEventWait) == std::future_status::ready;
  // Opened whatever the result, and before the final wait: if stop() did hang on the stalled
  // transfer, this lets it finish, and the failure is reported afterwards.
  gate.open();
  stopping.wait();
  EXPECT_TRUE(stopped) << "the download went on after the pool stopped";

  // Stopping still gives the download its one outcome; its message is left open here.
  EXPECT_EQ(finished_download(f).outcome.at("ok"), false);
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin"));
  // The stopped pool takes no more downloads, and a refused one keeps nobody
  // from asking again.
  EXPECT_TRUE(start_download(pool, job));
  // Had the refused job left its model marked as downloading, this second call would return false.
  // So true means only that no download of the model was under way, not that one will run.
  EXPECT_TRUE(start_download(pool, job));
  // Still the single outcome of the broken-off download: refused jobs send none.
  EXPECT_EQ(f.app->payloads(kModelReadyEvent).size(), 1u);
}

TEST(ModelDownload, ACancelledDownloadEndsAtOnceAndLeavesNoPartialFile) {
  ModelsFixture f;
  const std::string body = random_bytes(300000);
  ResponseGate gate;
  LocalHttpServer server([&](httplib::Server& s) { serve_stalled(s, body, gate); });
  auto job = tiny_job(f, server.base_url(), sha256_hex(body));
  const auto partial = f.models_folder() / "ggml-tiny.en.bin.part";
  ASSERT_TRUE(start_download(f.surface.pool(), job));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(partial); }));

  EXPECT_EQ(f.surface.call("cancel_download", R"({"id":"tiny.en"})").value(), nullptr);
  // Well before the stalled server lets go.
  const bool ended = f.app->wait_for_events(kModelReadyEvent, 1, kEventWait);
  // Opened before the ASSERT, which may leave the test early and would otherwise leave the handler
  // waiting at a closed gate.
  gate.open();
  ASSERT_TRUE(ended);
  // A cancelled download has its own message, so it can be told from a transfer that failed.
  EXPECT_EQ(finished_download(f).outcome, outcome_json("tiny.en", false, "Download cancelled."));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin"));

  // After the outcome the model no longer counts as downloading, so cancelling again is an error,
  // unlike deleting a model that is already gone.
  auto again = f.surface.call("cancel_download", R"({"id":"tiny.en"})");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "no download of `tiny.en` is running");
}

}  // namespace
}  // namespace deziv
