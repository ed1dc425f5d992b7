/*
 * Checks the model catalog, the models folder, model deletion, the making of download jobs and
 * file hashing. Tests that touch the disk build a ModelsFixture, lay out files under its models
 * folder, then call commands by name with JSON text through `surface` and compare the result or
 * the error text exactly. Some also call functions such as first_downloaded_model and model_path
 * directly, to hold them to the same folder state. No model is transferred here: the download
 * tests stop at refused requests and at the fields of a job.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "models/download_job.hpp"
#include "models/sha256_file.hpp"
#include "models_fixture.hpp"

namespace deziv {
namespace {

using testing::ModelsFixture;
using testing::ScopedEnv;

// Keeps the order of the list, so comparing the result also checks that models come in catalog
// order.
std::vector<std::string> ids_where_downloaded(const Json& models) {
  std::vector<std::string> ids;
  for (const auto& model : models) {
    if (model.at("downloaded") == true) ids.push_back(model.at("id"));
  }
  return ids;
}

TEST(ModelCatalog, FreshInstallCreatesTheFolderAndListsFiveModelsNotDownloaded) {
  ModelsFixture f;
  // Shows that the fixture leaves the folder uncreated, so its presence after the call is the work
  // of list_models.
  ASSERT_FALSE(std::filesystem::exists(f.models_folder()));
  auto models = f.surface.call("list_models");
  ASSERT_TRUE(models.ok()) << models.error();
  EXPECT_TRUE(std::filesystem::is_directory(f.models_folder()));

  // ASSERT rather than EXPECT, because the checks below index entries 0 and 4.
  ASSERT_EQ(models.value().size(), 5u);
  std::vector<std::string> ids;
  for (const auto& model : models.value()) ids.push_back(model.at("id"));
  EXPECT_EQ(
      ids, (std::vector<std::string>{"tiny.en", "base.en", "small.en", "small", "large-v3-turbo"}));
  EXPECT_TRUE(ids_where_downloaded(models.value()).empty());
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(models.value()[0].dump(),
            R"({"id":"tiny.en","label":"Fast","description":"Quickest, lower accuracy — good for )"
            R"(short notes or slower machines.","sizeMb":75,"multilingual":false,)"
            R"("downloaded":false,"file":"ggml-tiny.en.bin"})");
  EXPECT_EQ(models.value()[4].dump(),
            R"({"id":"large-v3-turbo","label":"Most accurate","description":"Best accuracy, )"
            R"(works in every language. Largest download.","sizeMb":547,"multilingual":true,)"
            R"("downloaded":false,"file":"ggml-large-v3-turbo-q5_0.bin"})");
  EXPECT_TRUE(f.app->events().empty());
}

// Also checks that no two entries share a file name. Download state is read from file names, so
// with a shared one a single file would mark two models as downloaded.
TEST(ModelCatalog, EveryDigestIsSixtyFourLowerCaseHexDigits) {
  std::set<std::string_view> files;
  for (const auto& entry : MODEL_CATALOG) {
    EXPECT_EQ(entry.sha256.size(), 64u) << entry.id;
    EXPECT_EQ(entry.sha256.find_first_not_of("0123456789abcdef"), std::string_view::npos)
        << entry.id;
    // The set drops duplicates, so its size equals the catalog's only when the names are all
    // different.
    files.insert(entry.file);
  }
  EXPECT_EQ(files.size(), MODEL_CATALOG.size());
}

// Files to put in the folder, and what the catalog should then report. `downloaded` is in catalog
// order, not in the order of `files`: small before tiny.en on disk still gives tiny.en, small.
struct DiskCase {
  std::vector<std::string> files;
  std::vector<std::string> downloaded;
  const char* first;  // null: none
};

TEST(ModelCatalog, DownloadStateFollowsWhatIsOnDisk) {
  const std::vector<DiskCase> cases{
      {{}, {}, nullptr},
      // Any entry of the name counts, even an empty file.
      {{"ggml-base.en.bin"}, {"base.en"}, "base.en"},
      // A partial download is not a model.
      {{"ggml-base.en.bin.part"}, {}, nullptr},
      {{"ggml-small.bin", "ggml-tiny.en.bin"}, {"tiny.en", "small"}, "tiny.en"},
      {{"ggml-large-v3-turbo-q5_0.bin", "ggml-small.en.bin"},
       {"small.en", "large-v3-turbo"},
       "small.en"},
      // Names differing in case or extra files are not catalog models.
      {{"GGML-TINY.EN.BIN", "ggml-tiny.bin"}, {}, nullptr},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so that files of one case don't count in the next.
    ModelsFixture f;
    for (const auto& file : c.files) f.put_file(file);
    auto models = f.surface.call("list_models");
    ASSERT_TRUE(models.ok()) << models.error();
    EXPECT_EQ(ids_where_downloaded(models.value()), c.downloaded)
        << ::testing::PrintToString(c.files);
    const ModelEntry* first = first_downloaded_model(f.models_folder());
    // A null on either side becomes "(none)", so the case without a model compares as text and
    // nothing null is dereferenced.
    EXPECT_EQ(first ? first->id : "(none)", c.first ? c.first : "(none)")
        << ::testing::PrintToString(c.files);
  }
}

// An existence check that follows links would report this one as missing; the lookup has to see
// the directory entry itself.
TEST(ModelCatalog, ADanglingSymlinkCountsAsAnEntry) {
  ModelsFixture f;
  std::filesystem::create_directories(f.models_folder());
  std::filesystem::create_symlink("/nonexistent/model", f.models_folder() / "ggml-small.bin");
  EXPECT_EQ(first_downloaded_model(f.models_folder())->id, "small");
}

TEST(ModelCatalog, FindModelMatchesIdsExactly) {
  EXPECT_EQ(find_model("base.en")->file, "ggml-base.en.bin");
  // One near miss of each kind: letter case, leading space, trailing space, a mere prefix, the
  // empty id, and the file name in place of the id.
  for (const char* id : {"Base.en", " base.en", "base.en ", "base", "", "ggml-base.en.bin"}) {
    EXPECT_EQ(find_model(id), nullptr) << id;
  }
}

// No model file is put on disk first: the path is built from the catalog entry and does not depend
// on a finished download.
TEST(ModelCatalog, ModelPathResolvesInsideTheModelsFolder) {
  ModelsFixture f;
  auto path = model_path("large-v3-turbo");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), f.models_folder() / "ggml-large-v3-turbo-q5_0.bin");
  // The error repeats the id as it was given, with its capital letter.
  EXPECT_EQ(model_path("Large-v3-turbo").error(), "unknown model: Large-v3-turbo");
}

TEST(ModelCatalog, ModelsFolderIsCreatedWithPermissionsNarrowedOnlyByTheUmask) {
  ModelsFixture f;
  // The umask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the function early. With a usual umask of 022 the folder would show 0755 and the
  // requested mode would stay hidden.
  mode_t old_mask = ::umask(0);
  auto dir = models_dir();
  ::umask(old_mask);
  ASSERT_TRUE(dir.ok()) << dir.error();
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(dir.value()).permissions(), perms::all);
  // The parent folder is held to the same mode, not just the last folder of the path.
  EXPECT_EQ(std::filesystem::status(dir.value().parent_path()).permissions(), perms::all);
  // Called again on an existing folder it simply succeeds.
  EXPECT_TRUE(models_dir().ok());
}

// Each block breaks the folder in one way and expects the same text from each command, although
// the id is valid. For download_model the failure is the command's own error, not an outcome
// event.
TEST(ModelCatalog, FolderFailuresAreTheErrorsOfEveryModelCommand) {
  {
    ModelsFixture f;
    // Both variables have to go: the expected error is about HOME, which matters only when
    // XDG_DATA_HOME gives no folder.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    const std::string expected =
        "no app data dir: could not determine the home folder (HOME is not set)";
    EXPECT_EQ(f.surface.call("list_models").error(), expected);
    EXPECT_EQ(f.surface.call("delete_model", R"({"id":"base.en"})").error(), expected);
    EXPECT_EQ(f.surface.call("download_model", R"({"id":"base.en"})").error(), expected);
    EXPECT_EQ(model_path("base.en").error(), expected);
    EXPECT_TRUE(f.app->events().empty());
  }
  {
    ModelsFixture f;
    // A plain file where the application's data folder should be.
    std::ofstream(f.data_home.path() / "com.zelvik.voice") << "x";
    // The system's text for a path that runs through a plain file.
    const std::string expected = "couldn't create models dir: Not a directory";
    EXPECT_EQ(f.surface.call("list_models").error(), expected);
    EXPECT_EQ(f.surface.call("delete_model", R"({"id":"base.en"})").error(), expected);
    EXPECT_EQ(f.surface.call("download_model", R"({"id":"base.en"})").error(), expected);
    EXPECT_TRUE(f.app->events().empty());
  }
}

// Deleting is idempotent: the second call finds no file and still answers null, like the first.
TEST(DeleteModel, RemovesTheFileAndTreatsAMissingOneAsDone) {
  ModelsFixture f;
  auto path = f.put_file("ggml-base.en.bin", "weights");
  auto partial = f.put_file("ggml-small.bin.part", "half");
  EXPECT_EQ(f.surface.call("delete_model", R"({"id":"base.en"})").value(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(f.surface.call("delete_model", R"({"id":"base.en"})").value(), nullptr);
  // Only the model's own file is removed.
  EXPECT_EQ(f.surface.call("delete_model", R"({"id":"small"})").value(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(partial));
}

TEST(DeleteModel, RefusedIdsAndFailedRemovals) {
  ModelsFixture f;
  EXPECT_EQ(f.surface.call("delete_model", R"({"id":"Base.en"})").error(),
            "unknown model: Base.en");
  EXPECT_EQ(f.surface.call("delete_model", "{}").error(),
            "command delete_model missing required key id");
  // Something that cannot be removed under the model's name stays in place.
  std::filesystem::create_directories(f.models_folder() / "ggml-tiny.en.bin" / "inside");
  // The folder inside matters: the expected error is the one for a folder with content, and an
  // empty folder could simply be removed.
  EXPECT_EQ(f.surface.call("delete_model", R"({"id":"tiny.en"})").error(),
            "couldn't delete model: Directory not empty");
  EXPECT_TRUE(std::filesystem::exists(f.models_folder() / "ggml-tiny.en.bin"));
}

// The refusal comes back as the command's error, so a caller must not wait for an outcome event
// after it.
TEST(DownloadModel, AnUnknownIdFailsAtOnceWithoutAnyEvent) {
  ModelsFixture f;
  EXPECT_EQ(f.surface.call("download_model", R"({"id":"Tiny.en"})").error(),
            "unknown model: Tiny.en");
  EXPECT_EQ(f.surface.call("download_model", R"({"id":"medium"})").error(),
            "unknown model: medium");
  EXPECT_TRUE(f.app->events().empty());
}

// The partial file lies in the same folder as the model, so the final rename stays within one file
// system. The job is only built and never run, which is why a null app and a made-up folder will
// do.
TEST(DownloadModel, AJobFetchesTheCatalogFileIntoThePartialNameBesideTheModel) {
  auto job = make_download_job(nullptr, *find_model("large-v3-turbo"), "/data/models",
                               "https://mirror.example/whisper");
  EXPECT_EQ(job.id, "large-v3-turbo");
  EXPECT_EQ(job.url, "https://mirror.example/whisper/ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(job.partial_path, "/data/models/ggml-large-v3-turbo-q5_0.bin.part");
  EXPECT_EQ(job.final_path, "/data/models/ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(job.expected_digest,
            "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2");
}

TEST(Sha256File, KnownDigestsAndFailures) {
  testing::TempDir dir;
  // The unnamed stream is closed at the end of its statement, so the content is on disk before
  // sha256_file opens the path.
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir.path() / name, std::ios::binary) << content;
    return dir.path() / name;
  };
  EXPECT_EQ(sha256_file(write("empty", "")).value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file(write("abc", "abc")).value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // More than one read buffer, with a piece left over.
  EXPECT_EQ(sha256_file(write("big", std::string(2 * kHashBufferSize + 3, 'a'))).value().size(),
            64u);
  // The well-known test input of one million letters "a"; it checks the digest itself over a long
  // input, where the case above checks only its length.
  std::string million(1000000, 'a');
  EXPECT_EQ(sha256_file(write("million", million)).value(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  EXPECT_EQ(sha256_file(dir.path() / "missing").error(),
            "couldn't open for hashing: No such file or directory");
  // A folder can be opened for reading on Linux and fails only at the first read, so this reaches
  // the read error and not the open error.
  EXPECT_EQ(sha256_file(dir.path()).error(), "hash read error: Is a directory");
}

// Length and spaces still count: a digest with one more digit or a leading space does not match,
// and two empty texts do.
TEST(Sha256File, DigestsMatchIgnoringLetterCaseOnly) {
  EXPECT_TRUE(digests_match("ab12ef", "AB12EF"));
  EXPECT_TRUE(digests_match("", ""));
  EXPECT_FALSE(digests_match("ab12ef", "ab12ee"));
  EXPECT_FALSE(digests_match("ab12ef", "ab12ef0"));
  EXPECT_FALSE(digests_match("ab12ef", " ab12ef"));
}

}  // namespace
}  // namespace deziv
