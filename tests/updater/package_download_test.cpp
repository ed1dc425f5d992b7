#include "updater/package_download.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/local_http_server.hpp"
#include "support/temp_dir.hpp"
#include "updater/minisign_signer.hpp"

namespace deziv {
namespace {

using namespace deziv::testing;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;
// Small enough to send in a test, and a whole number of MB for the texts.
constexpr std::uint64_t kTestLimit = kMiB;
// How much the endless package sends before giving up: far past the limit,
// yet no danger to the disk if a download kept on writing.
constexpr std::uint64_t kEndlessLength = 64 * kMiB;

// Bytes that tell their place, so a piece out of order or lost shows.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Serves "/fixed/N" and "/chunked/N" (N bytes of package_bytes, with or
// without an announced length) and "/endless", chunked.
class PackageDownloads : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "package.tar.gz"; }

  // A verifier of package_bytes(size) as the release key signs it.
  MinisignVerifier verifier_for(std::size_t size, bool legacy) {
    write_text(dir_.path() / "signed", package_bytes(size));
    auto signature = parse_signature(release_signer().sign(dir_.path() / "signed", legacy)).value();
    fs::remove(dir_.path() / "signed");
    auto key = parse_public_key(release_signer().public_key_text()).value();
    return std::move(MinisignVerifier::start(key, signature)).value();
  }

  std::uint64_t endless_sent() const { return endless_sent_; }

  TempDir dir_;
  std::atomic<std::uint64_t> endless_sent_ = 0;
  LocalHttpServer server_{[this](httplib::Server& server) {
    server.Get(R"(/fixed/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(package_bytes(std::stoul(request.matches[1])),
                           "application/octet-stream");
    });
    server.Get(
        R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
          answer_in_pieces(response, package_bytes(std::stoul(request.matches[1])));
        });
    server.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [this](std::size_t offset, httplib::DataSink& sink) {
                                              static const std::string piece = package_bytes(65536);
                                              if (offset >= kEndlessLength) {
                                                sink.done();
                                                return true;
                                              }
                                              endless_sent_ = offset + piece.size();
                                              return sink.write(piece.data(), piece.size());
                                            });
    });
  }};
};

TEST_F(PackageDownloads, NoMoreThanTheLimitIsWrittenAndOnlyWhereThereIsRoom) {
  auto free = free_space(dir_.path());
  ASSERT_TRUE(free.ok()) << free.error();
  // Beyond what is free now, with room for what other programs free meanwhile.
  const std::uint64_t beyond_free = free.value() + 1024 * kMiB;
  const std::string no_room =
      "there is not enough free space in " + dir_.path().string() + " for the update: it needs ";
  const std::string too_large = "the package is larger than 1 MB";

  struct Case {
    const char* name;
    std::string path;
    std::size_t size;  // of the package the verifier expects
    bool legacy;       // signed in the "Ed" form, which holds the package whole
    std::uint64_t size_limit;
    std::uint64_t installed_size;
    std::string error;  // a prefix; empty when the download must succeed and verify
    std::uint64_t most_written;
  };
  const Case cases[] = {
      {"announced length", "/fixed/300000", 300000, false, kTestLimit, 0, "", 300000},
      {"no announced length", "/chunked/300000", 300000, false, kTestLimit, 0, "", 300000},
      {"legacy signature", "/chunked/300000", 300000, true, kTestLimit, 0, "", 300000},
      {"exactly the limit", "/fixed/1048576", kTestLimit, false, kTestLimit, 0, "", kTestLimit},
      {"exactly the limit, legacy", "/chunked/1048576", kTestLimit, true, kTestLimit, 0, "",
       kTestLimit},
      // Refused from the announced length, before any of the body.
      {"announced length above the limit", "/fixed/1048577", kTestLimit + 1, false, kTestLimit, 0,
       too_large, 0},
      // Refused once the limit is passed, not after the whole body.
      {"no announced length, past the limit", "/chunked/1048577", kTestLimit + 1, false, kTestLimit,
       0, too_large, kTestLimit},
      {"an endless body", "/endless", 0, false, kTestLimit, 0, too_large, kTestLimit},
      {"an endless body, legacy", "/endless", 0, true, kTestLimit, 0, too_large, kTestLimit},
      // The unpacked copy is taken to need what the installation takes.
      {"no room beside a large installation", "/fixed/300000", 300000, false, kTestLimit,
       beyond_free, no_room, 0},
      // Without an announced length the package may be as large as the
      // limit; with one, only that length counts.
      {"no announced length, no room for the limit", "/chunked/300000", 300000, false, beyond_free,
       0, no_room, 0},
      {"announced length with room, whatever the limit", "/fixed/300000", 300000, false,
       beyond_free, 0, "", 300000},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(file());
    auto verifier = verifier_for(test.size, test.legacy);
    PackageDownload download{server_.base_url() + test.path, file(), dir_.path(),
                             test.installed_size, test.size_limit};
    HttpClient client(HttpPolicy::network("http"));
    auto downloaded = download_package(client, download, verifier);
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_LE(fs::file_size(file()), test.most_written);
    if (test.error.empty()) {
      ASSERT_TRUE(downloaded.ok()) << downloaded.error();
      EXPECT_EQ(read_text(file()), package_bytes(test.size));
      auto verified = verifier.finish();
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(downloaded.ok());
      EXPECT_EQ(downloaded.error().rfind(test.error, 0), 0u) << downloaded.error();
    }
  }
  // The endless server was cut off long before its end.
  EXPECT_LT(endless_sent(), kEndlessLength / 2);
}

TEST_F(PackageDownloads, TheRoomNeededIsSaidInWholeMegabytes) {
  PackageDownload download{server_.base_url() + "/fixed/300000", file(), dir_.path(),
                           std::uint64_t{1} << 62};
  HttpClient client(HttpPolicy::network("http"));
  auto verifier = verifier_for(300000, false);
  auto downloaded = download_package(client, download, verifier);
  ASSERT_FALSE(downloaded.ok());
  // 2^62 bytes and the package, rounded up; what is free, rounded down.
  const std::string needed = std::to_string((std::uint64_t{1} << 42) + 1) + " MB, and ";
  EXPECT_NE(downloaded.error().find(needed), std::string::npos) << downloaded.error();
  EXPECT_TRUE(downloaded.error().ends_with(" MB are free")) << downloaded.error();
}

TEST(FolderSize, AddsUpTheFilesBelowAFolderWithoutFollowingLinks) {
  TempDir dir;
  write_text(dir.path() / "program", std::string(1000, 'p'));
  write_text(dir.path() / "whisper-bin" / "whisper-server", std::string(234, 's'));
  fs::create_directory_symlink("/usr", dir.path() / "whisper-bin" / "linked-folder");
  fs::create_symlink(dir.path() / "program", dir.path() / "linked-file");
  EXPECT_EQ(folder_size(dir.path()), 1234u);
  EXPECT_EQ(folder_size(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace deziv
