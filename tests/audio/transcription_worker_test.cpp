// The transcription worker against a stand-in recognition server on the
// engine's port: the request bytes it sends, the text it delivers, the
// failures it logs and the busy flag around each job.

#include "audio/transcription_worker.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "audio/multipart_body.hpp"
#include "audio/wav_encoding.hpp"
#include "engine/engine.hpp"
#include "fake_text_output.hpp"
#include "support/engine_port_server.hpp"
#include "support/engine_test_support.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::bind_engine_port;
using testing::FakeAppHandle;
using testing::FakeTextOutput;
using testing::ScriptedEngineDir;
using testing::TempDir;

// The form as the server parsed it: part name -> "filename|content type|content".
struct ReceivedRequest {
  std::string content_type;
  std::map<std::string, std::string> parts;
};

class TranscriptionWorker : public ::testing::Test {
 protected:
  // The server is up before the engine starts, because the engine's readiness probe has to find an
  // answer on that port.
  void SetUp() override {
    // Runs on the server's own threads, so all it shares with the test is touched under mutex_.
    server_.Post("/inference", [this](const httplib::Request& request, httplib::Response& reply) {
      std::unique_lock lock(mutex_);
      ReceivedRequest received{request.get_header_value("Content-Type"), {}};
      for (const auto& [name, part] : request.files) {
        received.parts[name] = part.filename + "|" + part.content_type + "|" + part.content;
      }
      received_.push_back(std::move(received));
      // Waiting gives up mutex_, so a test can still call received() while its request is held.
      // The status and answer are read after the wait, so the values in force at release are the
      // ones sent.
      released_.wait(lock, [this] { return !holding_; });
      reply.status = status_;
      reply.set_content(answer_, answer_type_);
    });
    ASSERT_TRUE(bind_engine_port(server_));
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    std::ofstream(models_.path() / "model.bin") << "weights";
    // A stand-in whisper-server process, so the engine counts as running;
    // the answers come from the server above.
    ASSERT_TRUE(engine_->start(models_.path() / "model.bin", "base.en").ok());
    std::lock_guard lock(mutex_);
    received_.clear();  // the engine's readiness probe
    parts_.app = app_;
    parts_.engine = engine_;
    parts_.shared = shared_;
    parts_.output = output_;
  }

  // Held answers are let go first: a handler still waiting on released_ would keep stop_server()
  // from joining the serving thread.
  void TearDown() override {
    hold_answers(false);
    engine_->shutdown();
    stop_server();
  }

  // While held, the server takes requests and answers none.
  void hold_answers(bool hold) {
    {
      // The flag changes under the mutex, so a handler cannot check it, miss the notification and
      // then sleep on.
      std::lock_guard lock(mutex_);
      holding_ = hold;
    }
    released_.notify_all();
  }

  // May be called twice: the "server gone" case stops the server itself and TearDown comes here
  // again. It also returns early when binding failed and no thread was started.
  void stop_server() {
    if (!serving_.joinable()) return;
    server_.stop();
    serving_.join();
  }

  void answer_with(int status, std::string text, std::string type = "text/plain") {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(text);
    answer_type_ = std::move(type);
  }

  // Returns a copy, so the caller can look through it without the lock while further requests
  // arrive.
  std::vector<ReceivedRequest> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Json& line : app_->payloads("voice://log")) lines.push_back(line.get<std::string>());
    return lines;
  }

  // One entry per status event since the last clear, in order. A finished job shows as true, then
  // false.
  std::vector<bool> busy_states() const {
    std::vector<bool> states;
    for (const Json& status : app_->payloads("voice://status")) states.push_back(status["busy"]);
    return states;
  }

  // A phrase of one constant level lasting samples / rate seconds: job(24000, 48000) is half a
  // second. voiced_seconds keeps its default unless the test sets it.
  static TranscriptionJob job(std::size_t samples, std::uint32_t rate, float value = 0.25f) {
    return TranscriptionJob{std::vector<float>(samples, value), rate};
  }

  httplib::Server server_;
  std::thread serving_;
  // Guards holding_, received_, status_, answer_ and answer_type_, which the handler and the test
  // both use.
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::vector<ReceivedRequest> received_;
  int status_ = 200;
  // The stray spaces and the line end show the cleaning: what is delivered is "Hello world."
  std::string answer_ = " Hello   world. \n";
  std::string answer_type_ = "text/plain";

  TempDir models_;
  ScriptedEngineDir engine_dir_ = ScriptedEngineDir::silent_server();
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  // Built from app_ and engine_dir_, so it has to be declared after both.
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>(app_, engine_dir_.path());
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  std::shared_ptr<FakeTextOutput> output_ = std::make_shared<FakeTextOutput>();
  TranscriptionWorkerParts parts_;
};

TEST_F(TranscriptionWorker, PostsTheServerFormAndPastesTheCleanedAnswer) {
  Config settings;
  settings.language = "de";
  settings.output = OutputMode::Paste;
  shared_->settings = settings;
  app_->clear();

  // One second at 48 kHz. Resampled to 16 kHz it is 16000 samples of two bytes each, which with
  // the 44-byte header makes a WAV of 32044 bytes.
  const TranscriptionJob phrase = job(48000, 48000);
  transcribe_job(parts_, phrase);

  auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].content_type, multipart_content_type());
  const auto wav = encode_wav(resample_to_16k(phrase.samples, 48000));
  ASSERT_EQ(wav.size(), 44u + 2u * 16000u);
  // Plain fields have neither a file name nor a content type, hence the two bars with nothing
  // before them. The map comparison also fails on an extra part.
  const std::map<std::string, std::string> expected{
      {"response_format", "||text"},
      {"temperature", "||0.0"},
      {"language", "||de"},
      {"file", "audio.wav|audio/wav|" + std::string(wav.begin(), wav.end())}};
  // EXPECT_EQ would print both maps on a mismatch, the whole recording included.
  EXPECT_TRUE(requests[0].parts == expected) << "the server got other parts or other values";

  EXPECT_EQ(app_->payloads("voice://transcript"), std::vector<Json>{Json("Hello world.")});
  // The order matters: the clipboard must hold the text before Control+V asks for it, and Control
  // must not stay pressed afterwards.
  EXPECT_EQ(output_->actions(), (std::vector<std::string>{"clipboard Hello world.", "press Control",
                                                          "click v", "release Control"}));
  EXPECT_EQ(busy_states(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(logs().empty());
}

// The cases share one fixture and depend on their order. After "server gone" nothing answers on
// the port any more, so the cases that need an answer come before it, and the one that stops the
// engine is last.
TEST_F(TranscriptionWorker, EachFailureIsOneLogLineAndBusyFallsAgain) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string log_prefix;
  };
  // The byte E9 opens a three-byte sequence in UTF-8, and here nothing follows it. The overlong
  // answer is one byte above the limit of 100000.
  for (const Case& c : {
           Case{"server error", [&] { answer_with(500, "boom"); },
                "transcription request failed: "},
           Case{"not UTF-8", [&] { answer_with(200, "caf\xE9"); },
                "reading transcription response: "},
           // Errors that came back with a success status are no text.
           Case{"error page",
                [&] {
                  // The log line takes only the page's title, with the spaces around it trimmed.
                  answer_with(200,
                              "<!DOCTYPE html><html><head><title> 502 Bad Gateway </title>"
                              "</head><body>nginx</body></html>",
                              "text/html; charset=utf-8");
                },
                "transcription request failed: the engine answered an error: 502 Bad Gateway"},
           Case{"error object",
                [&] {
                  // For a JSON answer, the text of its "error" member becomes the reason.
                  answer_with(200, R"({"error":"failed to read WAV file"})", "application/json");
                },
                "transcription request failed: the engine answered an error: failed to read WAV "
                "file"},
           Case{"overlong answer", [&] { answer_with(200, std::string(100001, 'a')); },
                "transcription request failed: the answer is longer than 100000 bytes"},
           Case{"server gone", [&] { stop_server(); }, "transcription request failed: "},
           Case{"engine stopped", [&] { engine_->stop(); }, "Engine is not running."},
       }) {
    app_->clear();
    c.arrange();
    transcribe_job(parts_, job(16000, 16000));
    auto lines = logs();
    // An assertion that ends the test, because the next line reads lines[0].
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // rfind from position 0 can match only at the start, so this tests for a prefix. The rest of
    // the line may vary with the kind of failure.
    EXPECT_EQ(lines[0].rfind(c.log_prefix, 0), 0u) << c.name << ": " << lines[0];
    EXPECT_TRUE(app_->payloads("voice://transcript").empty()) << c.name;
    // This holds for a stopped engine too: busy is raised before the job finds out that it cannot
    // run.
    EXPECT_EQ(busy_states(), (std::vector<bool>{true, false})) << c.name;
    EXPECT_FALSE(shared_->busy);
  }
  // The output is not cleared between cases, so this covers all of them.
  EXPECT_TRUE(output_->actions().empty());
}

// Both phrases have the same samples and get the same answer. Only voiced_seconds differs, so it
// alone decides: 0.1 s drops the text and 0.8 s lets it through.
TEST_F(TranscriptionWorker, ASilencePhraseForLittleVoicedAudioIsDroppedButClearSpeechIsTyped) {
  shared_->settings.output = OutputMode::Type;
  answer_with(200, " Thank you.\n");
  TranscriptionJob breath = job(16000, 16000);
  breath.voiced_seconds = 0.1f;
  TranscriptionJob spoken = job(16000, 16000);
  spoken.voiced_seconds = 0.8f;

  app_->clear();
  transcribe_job(parts_, breath);
  EXPECT_EQ(logs(), std::vector<std::string>{"No speech heard."});
  EXPECT_TRUE(app_->payloads("voice://transcript").empty());
  EXPECT_TRUE(output_->actions().empty());
  EXPECT_EQ(busy_states(), (std::vector<bool>{true, false}));

  // Clears the app's events only. The server's list keeps growing, which is why two requests are
  // counted at the end.
  app_->clear();
  transcribe_job(parts_, spoken);
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(app_->payloads("voice://transcript"), std::vector<Json>{Json("Thank you.")});
  EXPECT_EQ(output_->actions(), std::vector<std::string>{"type Thank you."});
  EXPECT_EQ(received().size(), 2u) << "both phrases went to the recogniser";
}

TEST_F(TranscriptionWorker, AFailedPhraseIsKeptAndSentAgainOnRequest) {
  TempDir home;
  auto unsent = std::make_shared<UnsentPhrases>(home.path() / "unsent");
  // With a store in the parts, a failed job also saves its recording there and announces the list.
  parts_.unsent = unsent;
  shared_->settings.output = OutputMode::Type;
  shared_->settings.replacements = {{"zelvik", "Zelvik"}};
  // Half a second at 48 kHz, so 8000 samples once resampled. The encoded bytes serve twice: to
  // check the kept file and to check the later upload.
  const TranscriptionJob phrase = job(24000, 48000, -0.5f);
  const auto posted = encode_wav(resample_to_16k(phrase.samples, 48000));

  app_->clear();
  answer_with(500, "boom");
  transcribe_job(parts_, phrase);
  auto kept = unsent->list([](const std::string&) {});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(unsent->recording(kept[0].id).value(), posted) << "the phrase's exact samples";
  EXPECT_EQ(kept[0].reason.rfind("transcription request failed: ", 0), 0u) << kept[0].reason;
  EXPECT_EQ(logs().size(), 1u);
  const auto announced = app_->payloads("voice://unsent-phrases");
  ASSERT_EQ(announced.size(), 1u);
  // The event carries the whole list, not just the new phrase, so a listener can replace what it
  // shows.
  EXPECT_EQ(announced[0], Json::array({unsent_phrase_to_json(kept[0])}));

  // Sent again while the engine still fails: kept, with the newer reason.
  const UnsentPhraseParts retry{app_, engine_, shared_, output_, unsent, nullptr};
  answer_with(503, "busy");
  EXPECT_FALSE(retry_unsent_phrase(retry, kept[0].id).ok());
  // Still one entry: a failed retry does not add a second copy of the phrase.
  EXPECT_EQ(unsent->list([](const std::string&) {}).size(), 1u);

  // Now it answers: the text goes to the clipboard, never typed, and the
  // phrase goes.
  app_->clear();
  answer_with(200, " zelvik works. ");
  auto text = retry_unsent_phrase(retry, kept[0].id);
  ASSERT_TRUE(text.ok()) << text.error();
  // The replacements from the settings apply to a retry as they do to a fresh phrase.
  EXPECT_EQ(text.value(), "Zelvik works.");
  EXPECT_EQ(output_->actions(), std::vector<std::string>{"clipboard Zelvik works."});
  EXPECT_EQ(app_->payloads("voice://transcript"), std::vector<Json>{Json("Zelvik works.")});
  EXPECT_TRUE(unsent->list([](const std::string&) {}).empty());
  // An empty array tells listeners that the last phrase has gone.
  EXPECT_EQ(app_->payloads("voice://unsent-phrases"), std::vector<Json>{Json::array()});
  EXPECT_EQ(received().back().parts.at("file"),
            "audio.wav|audio/wav|" + std::string(posted.begin(), posted.end()));

  // A phrase the silence rules drop was never speech, and a phrase that was
  // transcribed is not kept.
  answer_with(200, " Thank you.\n");
  // The request succeeds here and the text is dropped afterwards, which does not count as a
  // failure worth keeping.
  TranscriptionJob breath = job(16000, 16000);
  breath.voiced_seconds = 0.1f;
  transcribe_job(parts_, breath);
  EXPECT_TRUE(unsent->list([](const std::string&) {}).empty());
}

TEST_F(TranscriptionWorker, TypesWithATokenThatTheSharedRecordStops) {
  shared_->settings.output = OutputMode::Type;
  answer_with(200, " Thank you very much.\n");
  // Called with the number of characters typed so far. Stopping at 5 leaves exactly "Thank", so
  // the token is checked between characters and not just once per text.
  output_->after_key = [this](std::size_t typed) {
    if (typed == 5) shared_->typing.stop_typing();
  };
  TranscriptionJob spoken = job(16000, 16000);
  // Enough voiced time that the silence rules do not drop the thanks before typing begins.
  spoken.voiced_seconds = 0.8f;
  transcribe_job(parts_, spoken);
  EXPECT_EQ(output_->actions(), std::vector<std::string>{"type Thank"});
  // Typing that was stopped is not logged as a failure.
  EXPECT_TRUE(logs().empty());
}

// The test's server keeps the connection open and silent throughout, so the job can end early only
// because the engine's process died.
TEST_F(TranscriptionWorker, ARequestInFlightFailsAtOnceWhenTheServerEnds) {
  hold_answers(true);
  app_->clear();
  // transcribe_job blocks until its request ends, so it needs a thread of its own.
  auto done = std::async(std::launch::async, [&] { transcribe_job(parts_, job(16000, 16000)); });
  // The handler records a request before it waits, so a count of one means that the request is in
  // flight when the process is killed.
  ASSERT_TRUE(testing::wait_until([&] { return received().size() == 1; }));
  ::kill(engine_dir_.launches().at(0), SIGKILL);

  // Far less than the request's time limit of 120 s.
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(logs(),
            std::vector<std::string>{"transcription request failed: the speech engine stopped"});
  EXPECT_EQ(busy_states(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(output_->actions().empty());
}

TEST_F(TranscriptionWorker, TakesQueuedPhrasesOneAtATimeInOrder) {
  auto [sender, receiver] = make_channel<TranscriptionJob>();
  parts_.jobs = std::move(receiver);
  shared_->settings.output = OutputMode::Type;
  // Three different lengths, so each request can be matched to its phrase. All are queued before
  // the worker starts.
  for (std::size_t seconds : {3u, 1u, 2u}) sender.send(job(seconds * 16000, 16000));
  StoppableThread worker = start_transcription_worker(std::move(parts_));
  sender = Sender<TranscriptionJob>();  // the queue closes once drained, ending the worker
  worker.join();

  auto requests = received();
  ASSERT_EQ(requests.size(), 3u);
  // The WAV sizes follow the phrase lengths, in the order they were queued.
  std::vector<std::size_t> wav_bytes;
  for (const auto& request : requests) wav_bytes.push_back(request.parts.at("file").size());
  // Everything in the part that is not samples: the label the handler puts in front and the WAV
  // header. Three seconds add 3 * 16000 * 2 = 96000 bytes.
  const std::size_t label = std::string("audio.wav|audio/wav|").size() + 44;
  EXPECT_EQ(wav_bytes, (std::vector<std::size_t>{label + 96000, label + 32000, label + 64000}));
  EXPECT_EQ(output_->actions().size(), 3u);
  // Strict pairs: busy falls after each phrase before the next one raises it.
  EXPECT_EQ(busy_states(), (std::vector<bool>{true, false, true, false, true, false}));
}

// The stop is requested before anything is sent, so the outcome does not depend on how far the
// worker thread has got.
TEST_F(TranscriptionWorker, OnceAskedToStopItDropsWhatIsStillQueued) {
  auto [sender, receiver] = make_channel<TranscriptionJob>();
  parts_.jobs = std::move(receiver);
  StoppableThread worker = start_transcription_worker(std::move(parts_));
  // The program is quitting: its engine is gone, the queue is closed.
  worker.request_stop();
  for (std::size_t seconds : {1u, 2u}) sender.send(job(seconds * 16000, 16000));
  sender.close();
  worker.join();

  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(logs().empty());
  // A dropped phrase does not even raise the busy flag.
  EXPECT_TRUE(busy_states().empty());
}

}  // namespace
}  // namespace deziv
