// The remote engine's key in a real Secret Service: gnome-keyring-daemon on
// a private session bus, its login keyring unlocked with a test password,
// every file of it under a HOME of the test's own. Without any Secret
// Service the key lives in memory. (libsecret and GLib keep one session bus
// per process, so each case runs in a process of its own; see CMakeLists.)

#include "lib/secret_key_store.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "base/unique_fd.hpp"
#include "engine/child_process.hpp"
#include "support/read_line.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kKey = "sk-test-7f3a9c41e2b8d05f";

// A session bus and an unlocked keyring for this process, gone with the
// object.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      std::filesystem::create_directories(home() / name);
      env_.emplace_back(name, (home() / name).string());
    }
    std::filesystem::create_directories(folder_.path() / "run");
    std::filesystem::permissions(folder_.path() / "run", std::filesystem::perms::owner_all);
    env_.emplace_back("XDG_RUNTIME_DIR", (folder_.path() / "run").string());

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reading(fds[0]);
    UniqueFd writing(fds[1]);
    SpawnOptions options;
    options.search_path = true;
    options.discard_output = true;
    options.stdout_fd = writing.get();
    auto bus = ChildProcess::spawn(
        "dbus-daemon",
        {"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1",
         "--address=unix:tmpdir=" + folder_.path().string()},
        options);
    if (!bus) throw std::runtime_error("cannot start dbus-daemon: " + bus.error());
    bus_.emplace(std::move(bus).value());
    writing.reset();
    const std::string address =
        testing::read_reported_line(reading.get(), "dbus-daemon did not report its address");
    env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);

    // The daemon reads the login keyring's password on standard input.
    SpawnOptions keyring_options;
    keyring_options.search_path = true;
    keyring_options.discard_output = true;
    auto keyring = ChildProcess::spawn(
        "sh",
        {"sh", "-c",
         "printf %s \"$0\" | exec gnome-keyring-daemon --foreground --unlock --components=secrets",
         "test-password"},
        keyring_options);
    if (!keyring) throw std::runtime_error("cannot start gnome-keyring-daemon: " + keyring.error());
    keyring_.emplace(std::move(keyring).value());
    wait_for_secret_service(address);
  }

  std::filesystem::path home() const { return folder_.path() / "home"; }

 private:
  static void wait_for_secret_service(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) throw std::runtime_error(error->message);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < deadline) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean has = FALSE;
      if (reply) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
      }
      owned = has;
      if (!owned) std::this_thread::sleep_for(50ms);
    }
    g_object_unref(connection);
    if (!owned) throw std::runtime_error("gnome-keyring-daemon did not take its name");
  }

  TempDir folder_;
  ScopedEnv home_{"HOME", (folder_.path() / "home").string()};
  std::deque<ScopedEnv> env_;
  // Declared after the folder, so they end before it goes.
  std::optional<ChildProcess> bus_;
  std::optional<ChildProcess> keyring_;
};

bool any_file_holds(const std::filesystem::path& folder, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SecretKeyStore, KeepsTheKeyInTheKeyringAndNoFileHoldsIt) {
  PrivateKeyring keyring;
  {
    SecretKeyStore store;
    EXPECT_EQ(store.keeping(), KeyKeeping::SecretService);
    EXPECT_EQ(store.get(), std::nullopt);
    ASSERT_TRUE(store.set(kKey).ok());
    EXPECT_EQ(store.get(), kKey);
  }
  // A later run (a new store) finds it in the keyring.
  SecretKeyStore later;
  EXPECT_EQ(later.get(), kKey);
  EXPECT_EQ(later.keeping(), KeyKeeping::SecretService);
  EXPECT_FALSE(any_file_holds(keyring.home(), kKey));
  EXPECT_TRUE(std::filesystem::exists(keyring.home() / "XDG_DATA_HOME" / "keyrings"));

  ASSERT_TRUE(later.set("").ok());
  EXPECT_EQ(SecretKeyStore().get(), std::nullopt);
}

TEST(SecretKeyStore, WithoutASecretServiceTheKeyLivesInMemoryForTheRun) {
  // CMake runs this case with a session bus address where nothing listens.
  SecretKeyStore store;
  EXPECT_EQ(store.get(), std::nullopt);
  EXPECT_EQ(store.keeping(), KeyKeeping::Memory);
  ASSERT_TRUE(store.set(kKey).ok());
  EXPECT_EQ(store.get(), kKey);
  EXPECT_EQ(SecretKeyStore().get(), std::nullopt);
  EXPECT_FALSE(store.set("two words").ok());
  EXPECT_EQ(store.get(), kKey);
}

}  // namespace
}  // namespace deziv
