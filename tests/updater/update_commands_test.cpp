/*
 * Drives the check and install commands against a local server that hands out a feed and a
 * package. A test first offers a release, which writes and signs the package and then publishes
 * the feed, and after that calls a command. The server's handlers run on other threads and share
 * the feed, the status to answer with and what they saw of the download with the test under one
 * mutex. Results are read from the reply, the folders on disk, the engine's state and the restarts
 * the app recorded. Restarts are refused in these tests, so even a completed installation replies
 * with an error.
 */
#include "updater/update_commands.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.hpp"
#include "engine/engine.hpp"
#include "support/dictation_fixture.hpp"
#include "support/engine_test_support.hpp"
#include "support/local_http_server.hpp"
#include "support/response_gate.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_signer.hpp"
#include "updater/package_identity.hpp"
#include "updater/update_feed.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

// The usual offer is 0.3.10, which is newer than this as a version although it sorts before it as
// text.
constexpr const char* kRunningVersion = "0.3.2";
constexpr const char* kNewProgram = "program 0.3.10";

// The update commands against a feed on 127.0.0.1 signed with the test's own
// key, installing into a per-user installation in a temporary folder. A
// stand-in engine (any HTTP server on the engine's port counts as ready)
// shows whether the commands leave the engine running.
class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() {
    make_installation(installation_dir(), "program 0.3.2");
    // Covers the whole home folder, not just the installation, so a staging folder or a kept
    // previous version beside it also counts as a change. It has to be taken after the
    // installation is made and before a command runs.
    installed_listing_ = folder_listing(home_.path());
    write_executable(fixture_.engine_dir.path() / "whisper-server",
                     // Bound with SO_REUSEPORT as whisper-server binds, so
                     // that neither's leftover connections keep the other out.
                     "#!/bin/sh\nexec python3 -c 'import http.server as h\n"
                     "class S(h.ThreadingHTTPServer): allow_reuse_port = True\n"
                     "S((\"127.0.0.1\", 5292), h.SimpleHTTPRequestHandler).serve_forever()'\n");
    write_text(model_.path() / "ggml-tiny.en.bin", "model");
    add_update_commands(*fixture_.surface, fixture_.app, fixture_.engine, source(server_.base_url() + "/latest-voice.json"));
  }

  // The callbacks hold their own copies of the endpoint, key and folder and don't refer to the
  // fixture. A test that needs another endpoint or broken settings makes a source here and adds
  // the commands to a surface of its own.
  UpdateSource source(const std::string& endpoint) {
    UpdateSource source;
    source.settings = [endpoint, key = signer_->public_key_base64()] {
      return Result<UpdaterSettings>(UpdaterSettings{endpoint, key, true});
    };
    source.current_version = kRunningVersion;
    source.installation = [dir = installation_dir()] { return Result<Installation>(Installation{dir}); };
    return source;
  }

  // A test that failed while the package was held lets it go.
  ~UpdateCommands() override { package_gate_.open(); }

  fs::path installation_dir() const { return home_.path() / ".local" / "lib" / "zelvik-deziv"; }
  fs::path package() const { return packages_.path() / "package.tar.gz"; }

  // Writes a package with these entries and offers it in the feed, signed by
  // `signer` as `version` for this platform unless another trusted comment
  // is given.
  void offer(const std::string& version, const std::vector<PackageEntry>& entries,
             const MinisignSigner& signer, std::optional<std::string> notes = std::nullopt,
             std::optional<std::string> trusted_comment = std::nullopt) {
    // The archive must be complete before it is signed below, and the feed is published last,
    // because it carries the signature.
    write_package(package(), entries);
    Json feed = Json::object();
    feed["version"] = version;
    // Without notes the member is left out of the feed altogether, and the check then reports them
    // as null.
    if (notes) feed["notes"] = *notes;
    feed["pub_date"] = "2025-01-31T12:00:00Z";
    Json entry = Json::object();
    entry["url"] = server_.base_url() + "/package.tar.gz";
    // The signature is text of several lines, so it is put into the feed as base64. By default its
    // trusted comment names the same version as the feed; the tests for mismatched packages pass
    // another one.
    entry["signature"] = encode_base64(signer.sign(
        package(), false,
        trusted_comment.value_or(package_trusted_comment(version, current_update_platform()))));
    feed["platforms"][std::string(current_update_platform())] = entry;
    // Only the assignment needs the lock, since a handler may be reading the feed on another
    // thread.
    std::lock_guard lock(mutex_);
    feed_ = feed.dump();
  }
  void offer(const std::string& version) {
    offer(version, installation_entries(kNewProgram), *signer_, "Faster start");
  }

  // Stays in force for later requests until it is set again.
  void serve_package_status(int status) {
    std::lock_guard lock(mutex_);
    package_status_ = status;
  }
  // Has a value as soon as the package is requested, even if the request had no Accept header, so
  // it also tells whether a download has begun.
  std::optional<std::string> package_accept() {
    std::lock_guard lock(mutex_);
    return package_accept_;
  }
  bool engine_running_at_download() {
    std::lock_guard lock(mutex_);
    return engine_running_at_download_;
  }

  // A failed ASSERT leaves this helper but not the test that called it, which goes on with the
  // failure recorded.
  void start_engine() {
    auto started = fixture_.engine->start(model_.path() / "ggml-tiny.en.bin", "tiny.en");
    ASSERT_TRUE(started.ok()) << started.error();
  }
  bool engine_running() { return fixture_.engine->is_running(); }

  CommandResult call(const char* command) { return fixture_.surface->call(command); }

  // The installation and everything beside it are as they were.
  void expect_installation_unchanged() {
    EXPECT_EQ(folder_listing(home_.path()), installed_listing_);
  }

  const MinisignSigner* signer_ = &release_signer();
  const MinisignSigner* other_signer_ = &other_signer();
  TempDir home_;
  TempDir packages_;
  TempDir model_;
  std::vector<std::string> installed_listing_;
  // Guards the feed, the package status, the recorded Accept header, the engine's recorded state
  // and the hold flag, all shared with the server's threads.
  std::mutex mutex_;
  // While this is empty, the feed request is answered with 404.
  std::string feed_;
  int package_status_ = 200;
  std::optional<std::string> package_accept_;
  // Starts as true so that a test expecting a stopped engine fails if the package was never
  // requested.
  bool engine_running_at_download_ = true;
  // Whether the package waits for the gate before it is sent.
  bool hold_package_ = false;
  ResponseGate package_gate_;
  // Members are destroyed in reverse order, so the server goes before the gate, the mutex and the
  // feed that its handlers use.
  LocalHttpServer server_{[this](httplib::Server& server) {
    server.Get("/latest-voice.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      if (feed_.empty()) {
        response.status = 404;
        return;
      }
      response.set_content(feed_, "application/json");
    });
    server.Get("/package.tar.gz",
               [this](const httplib::Request& request, httplib::Response& response) {
                 bool hold = false;
                 {
                   std::lock_guard lock(mutex_);
                   // Recorded before the wait below, so a test can see that the download has begun
                   // while it is still held.
                   package_accept_ = request.get_header_value("Accept");
                   hold = hold_package_;
                 }
                 // Waits with the mutex released. Holding it here would block the feed handler and
                 // package_accept(), and the test of a second install needs both while the first
                 // download is held.
                 if (hold) package_gate_.wait();
                 std::lock_guard lock(mutex_);
                 // Asked while the installer is still waiting for its answer, so this is the state
                 // during the download and not after the command.
                 engine_running_at_download_ = fixture_.engine->is_running();
                 response.status = package_status_;
                 if (package_status_ == 200) {
                   // Read from disk for each request, so a package changed after signing is sent
                   // as changed, while the feed keeps the signature of the original.
                   response.set_content(read_text(package()), "application/octet-stream");
                 } else {
                   response.set_content("server trouble", "text/plain");
                 }
               });
  }};
  DictationFixture fixture_;
};

TEST_F(UpdateCommands, NothingNewerOfferedLeavesEverythingAsItWas) {
  start_engine();
  // In turn the running version itself, an older one, a pre-release of the running one, which
  // comes before it, and the running one again with a leading v and build metadata.
  for (const char* version : {"0.3.2", "0.3.1", "0.3.2-rc.1", "v0.3.2+rebuild"}) {
    SCOPED_TRACE(version);
    offer(version);
    auto check = call("check_for_updates");
    ASSERT_TRUE(check.ok()) << check.error();
    // Compares the whole JSON text, so the member names, their order and the nulls are all fixed
    // by this test.
    EXPECT_EQ(check.value().dump(),
              R"({"available":false,"currentVersion":"0.3.2","latestVersion":null,"notes":null,)"
              R"("installable":true,"installNote":null})");

    auto install = call("install_update");
    ASSERT_FALSE(install.ok());
    EXPECT_EQ(install.error(), "No update is available.");
    EXPECT_TRUE(engine_running());
  }
  EXPECT_FALSE(package_accept().has_value()) << "no package is fetched";
  EXPECT_TRUE(fixture_.app->restarts().empty());
  expect_installation_unchanged();
}

TEST_F(UpdateCommands, ANewerReleaseIsReportedWithItsNotes) {
  offer("0.3.10");
  auto check = call("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value().dump(),
            R"({"available":true,"currentVersion":"0.3.2","latestVersion":"0.3.10",)"
            R"("notes":"Faster start","installable":true,"installNote":null})");

  // Offers a pre-release of a later version, which still counts as newer than 0.3.2, and leaves
  // out the notes.
  offer("0.4.0-beta.1", installation_entries(kNewProgram), *signer_);
  check = call("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value().dump(),
            R"({"available":true,"currentVersion":"0.3.2","latestVersion":"0.4.0-beta.1",)"
            R"("notes":null,"installable":true,"installNote":null})");
  expect_installation_unchanged();
}

TEST_F(UpdateCommands, AFeedThatCannotBeReadFailsBothCommandsAndKeepsTheEngine) {
  start_engine();
  // Nothing listens on a port that was just free.
  int free_port = 0;
  {
    // Binding to port 0, which the zeroed address asks for, lets the kernel choose a free port,
    // and getsockname reads back which one. The probe never listens and is closed at the end of
    // this block.
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    free_port = ntohs(address.sin_port);
  }
  struct Case {
    const char* name;
    std::string endpoint;
    std::string feed;
    std::string error;
  };
  const std::string platform(current_update_platform());
  // The errors are prefixes, since the reason for a failed connection comes from the system. The
  // last feed offers a newer version but has no entry for this platform, which must be an error
  // and not count as having no update.
  const Case cases[] = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(free_port) + "/latest-voice.json", "",
       "Couldn't check for updates: update feed request failed: "},
      {"not found", server_.base_url() + "/latest-voice.json", "",
       "Couldn't check for updates: the update feed answered with status: 404"},
      {"not JSON", server_.base_url() + "/latest-voice.json", "<html>",
       "Couldn't check for updates: invalid update feed: not a JSON document"},
      {"no package for this platform", server_.base_url() + "/latest-voice.json",
       R"({"version": "9.0.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "Couldn't check for updates: invalid update feed: no package for " + platform},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    {
      std::lock_guard lock(mutex_);
      feed_ = test.feed;
    }
    // The endpoint is fixed when the commands are added, so each case gets its own surface. The
    // app and engine stay those of the fixture, where a stopped engine or a restart would show.
    CommandSurface surface(std::make_shared<WorkerPool>(1));
    add_update_commands(surface, fixture_.app, fixture_.engine, source(test.endpoint));
    for (const char* command : {"check_for_updates", "install_update"}) {
      auto result = surface.call(command);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().rfind(test.error, 0), 0u) << command << ": " << result.error();
    }
    // Also holds after install_update: it has to read the feed before it may stop the engine.
    EXPECT_TRUE(engine_running());
  }
  EXPECT_TRUE(fixture_.app->restarts().empty());
  expect_installation_unchanged();
}

TEST_F(UpdateCommands, AFolderThatIsNoInstallationIsReportedAndRefusedBeforeTheEngineStops) {
  // A build folder: the program, but no engine beside it.
  fs::remove_all(installation_dir() / "whisper-bin");
  start_engine();
  offer("0.3.10");
  // The same sentence is expected twice: as the note of a check that succeeds, and behind a prefix
  // as the error of the install.
  const std::string refusal = "Zelvik Deziv in " + installation_dir().string() +
                              " is not an installed copy, so it can't be updated in place.";
  auto check = call("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.error();
  // Being available and being installable are separate answers, so the newer release is still
  // reported where it can't be installed.
  EXPECT_EQ(check.value().at("available"), true);
  EXPECT_EQ(check.value().at("installable"), false);
  EXPECT_EQ(check.value().at("installNote"), refusal);

  auto install = call("install_update");
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error(), "Update failed to install: " + refusal);
  // The listing from the constructor can't be compared here, because this test itself removed the
  // engine folder after it was taken.
  EXPECT_TRUE(engine_running());
  EXPECT_TRUE(fixture_.app->restarts().empty());
}

TEST_F(UpdateCommands, AnUpdaterThatCannotBeBuiltSaysSo) {
  UpdateSource broken = source(server_.base_url() + "/latest-voice.json");
  broken.settings = [] {
    return Result<UpdaterSettings>(
        UpdaterSettings{"https://updates.example.org/latest-voice.json", "bm90IGEga2V5", false});
  };
  // A surface of its own, as the fixture's commands already hold a usable key. Both commands must
  // answer with the key's error and not with one about the feed.
  CommandSurface surface(std::make_shared<WorkerPool>(1));
  add_update_commands(surface, fixture_.app, fixture_.engine, broken);
  for (const char* command : {"check_for_updates", "install_update"}) {
    auto result = surface.call(command);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Updater unavailable: malformed public key: expected an untrusted comment line and "
              "a key line");
  }
}

TEST_F(UpdateCommands, APackageThatFailsItsChecksIsNeverInstalledAndTheEngineStaysStopped) {
  // Worked out from the other signer's public key, so the expected message follows whatever key
  // that signer holds.
  const std::string other_id = [this] {
    auto key = decode_public_key(other_signer_->public_key_base64()).value();
    return format_key_id(key.key_id);
  }();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string error;
  };
  auto escaping = installation_entries(kNewProgram);
  // Added after the good entries, so the refusal must leave the installation untouched even when
  // well-formed entries came first.
  escaping.push_back(file_entry("../escaped", "x"));
  auto without_program = installation_entries(kNewProgram);
  // Removes the program, the second entry, and keeps the folders and the engine.
  without_program.erase(without_program.begin() + 1);
  // The prepare functions run one by one in the loop below and not here, because each offer
  // overwrites the same package file and feed.
  const Case cases[] = {
      {"signed with another key",
       [&] { offer("0.3.10", installation_entries(kNewProgram), *other_signer_); },
       "Update failed to install: the package was signed with key " + other_id},
      {"changed after signing",
       [&] {
         offer("0.3.10");
         auto bytes = read_text(package());
         // Flips one bit in the middle and keeps the length. The feed was published with the
         // signature of the original bytes, so the two no longer match.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         write_text(package(), bytes);
       },
       "Update failed to install: the package does not match its signature"},
      {"server error",
       [&] {
         offer("0.3.10");
         serve_package_status(500);
       },
       "Update failed to install: Download request failed with status: 500"},
      {"entry outside the package folder", [&] { offer("0.3.10", escaping, *signer_); },
       "Update failed to install: invalid package: the entry \"../escaped\" has a malformed path"},
      {"no program inside", [&] { offer("0.3.10", without_program, *signer_); },
       "Update failed to install: the package holds no executable zelvik-deziv"},
      // Whoever serves the feed could offer an older signed package as newer.
      {"signed for an older version",
       [&] {
         offer("0.3.10", installation_entries(kNewProgram), *signer_, std::nullopt,
               package_trusted_comment("0.3.1", current_update_platform()));
       },
       "Update failed to install: the package is signed for another version"},
      {"signed for another platform",
       [&] {
         // Here the version is the offered one and just the platform differs; the error is the
         // same as for a wrong version.
         offer("0.3.10", installation_entries(kNewProgram), *signer_, std::nullopt,
               package_trusted_comment("0.3.10", "linux-riscv64"));
       },
       "Update failed to install: the package is signed for another version"},
      {"signed without a version",
       [&] {
         offer("0.3.10", installation_entries(kNewProgram), *signer_, std::nullopt, "release");
       },
       "Update failed to install: the package is signed for another version"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The server error case leaves status 500 behind, so it is reset before prepare, which may set
    // it again.
    serve_package_status(200);
    // Needed in every round, since the case before has left the engine stopped.
    start_engine();
    test.prepare();
    auto install = call("install_update");
    ASSERT_FALSE(install.ok());
    EXPECT_EQ(install.error().rfind(test.error, 0), 0u) << install.error();
    // These failures come after the engine was stopped for the download, and the command does not
    // start it again. Refusals made earlier, such as for a folder that is no installation, leave
    // it running.
    EXPECT_FALSE(engine_running());
    expect_installation_unchanged();
  }
  EXPECT_TRUE(fixture_.app->restarts().empty());
}

TEST_F(UpdateCommands, ASecondInstallWhileOneRunsIsRefusedAtOnce) {
  offer("0.3.10");
  {
    std::lock_guard lock(mutex_);
    hold_package_ = true;
  }
  // Shared with the callback, which may still run after a failed ASSERT has ended this function
  // and its local variables.
  auto first_reply = std::make_shared<std::promise<CommandResult>>();
  auto first = first_reply->get_future();
  // Unlike call(), invoke returns before the command has finished, which leaves this thread free
  // to try a second install.
  fixture_.surface->invoke("install_update", "{}", {}, [first_reply](CommandResult result) {
    first_reply->set_value(std::move(result));
  });
  // Polls until the package request has reached the server, as only then is the first install sure
  // to be under way. The deadline turns a download that never starts into a failure and not a
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!package_accept().has_value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first install never downloads";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The first is in its download: another is refused without waiting for it,
  // and checking still answers.
  auto second = call("install_update");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "An update is already being installed.");
  // With a wait of zero this just asks whether the first has replied. A timeout means it has not,
  // so the refusal above came while it was still running.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto check = call("check_for_updates");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value().at("latestVersion"), "0.3.10");

  package_gate_.open();
  auto finished = first.get();
  ASSERT_FALSE(finished.ok());
  // This error is given after the files are in place, so it stands for a completed installation
  // whose restart was refused.
  EXPECT_EQ(finished.error().rfind("The update was installed, but", 0), 0u) << finished.error();
  EXPECT_EQ(fixture_.app->restarts().size(), 1u);

  // Once it has ended, whichever way, the next may run.
  auto again = call("install_update");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().rfind("The update was installed, but", 0), 0u) << again.error();
  EXPECT_EQ(fixture_.app->restarts().size(), 2u);
}

TEST_F(UpdateCommands, InstallsTheSignedPackageInPlaceAndRestartsIntoIt) {
  auto entries = installation_entries(kNewProgram);
  // The old installation has no such file, so finding it later shows that the package's other
  // files are installed along with the program.
  entries.push_back(file_entry("zelvik-deziv/NEWS", "0.3.10"));
  offer("0.3.10", entries, *signer_);
  start_engine();

  // The reply is looked at last, because it is an error even when everything went well.
  auto install = call("install_update");
  EXPECT_FALSE(engine_running_at_download()) << "the engine stops before the download";
  EXPECT_EQ(package_accept(), "application/octet-stream");
  EXPECT_EQ(read_text(installation_dir() / "zelvik-deziv"), kNewProgram);
  EXPECT_EQ(read_text(installation_dir() / "NEWS"), "0.3.10");
  EXPECT_TRUE(fs::exists(installation_dir() / "whisper-bin" / "whisper-server"));
  // No staging folder is left; the previous version waits beside the new one
  // for its trial.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(installation_dir().parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  // The folder is read in no fixed order. Sorted, the names with a leading dot come first, and
  // previous comes before trial.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{".zelvik-deziv-previous", ".zelvik-deziv-trial",
                                              "zelvik-deziv"}));
  EXPECT_EQ(read_text(installation_dir().parent_path() / ".zelvik-deziv-previous" / "zelvik-deziv"),
            "program 0.3.2");

  // The new program takes this one's place; the stand-in shell refuses, so
  // the command comes back with that.
  EXPECT_EQ(fixture_.app->restarts(), std::vector<fs::path>{installation_dir() / "zelvik-deziv"});
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error(),
            "The update was installed, but Zelvik Deziv couldn't restart: restarts are not "
            "possible in tests. Start it again to use the new version.");
}

}  // namespace
}  // namespace deziv
