// A model file the user chose, recognised by its digest and copied into the
// models folder.

#include "models/model_import.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "models/sha256_file.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using testing::TempDir;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory_iterator visits entries in an unspecified order, so sorting is what makes the
  // comparison with a literal list repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

class ModelImport : public ::testing::Test {
 protected:
  // Runs after the member initializers, so Downloads already exists when the chosen file is
  // written. The digest is taken from the file on disk and must be ready before the catalog row
  // that carries it is built.
  void SetUp() override {
    std::filesystem::create_directory(models_);
    std::ofstream(chosen_, std::ios::binary) << weights_;
    digest_ = sha256_file(chosen_).value();
    // The shipped catalog stays as it is: this one has a row for the
    // generated file beside one of the real rows.
    catalog_ = {MODEL_CATALOG[1],
                ModelEntry{"test", "Test", "A generated model.", "ggml-test.bin", digest_, 1,
                           false}};
  }

  // Members initialise in declaration order: the paths below are built from dir_, so it has to
  // stay first.
  TempDir dir_;
  std::filesystem::path models_ = dir_.path() / "models";
  std::filesystem::path chosen_ = dir_.path() / "Downloads" / "whatever-it-is-called.bin";
  // 300003 bytes in total. The distinct ending makes a copy that lost its last bytes differ from
  // the original.
  std::string weights_ = std::string(300000, 'w') + "end";
  std::string digest_;
  std::vector<ModelEntry> catalog_;

 private:
  // Serves only to create the Downloads folder during construction; the bool itself is not read.
  // It must stay below dir_, whose path it uses.
  bool made_ = std::filesystem::create_directories(dir_.path() / "Downloads");
};

TEST_F(ModelImport, ACatalogFileIsStoredUnderItsCatalogNameWhateverItsOwnName) {
  auto imported = import_model_file(chosen_, models_, catalog_);
  ASSERT_TRUE(imported.ok()) << imported.error();
  // Compares addresses: the result points into the catalog that was passed in, so that catalog
  // must outlive the result.
  EXPECT_EQ(imported.value().entry, &catalog_[1]);
  EXPECT_FALSE(imported.value().already_there);
  EXPECT_EQ(folder_names(models_), std::vector<std::string>{"ggml-test.bin"});
  EXPECT_EQ(read_file(models_ / "ggml-test.bin"), weights_);
  EXPECT_EQ(imported_model_message(imported.value()), "Test (test) was added from the chosen file.");

  // Once there, the same file (or the stored one itself) adds nothing.
  for (const auto& again : {chosen_, models_ / "ggml-test.bin"}) {
    auto second = import_model_file(again, models_, catalog_);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second.value().already_there);
    EXPECT_EQ(imported_model_message(second.value()), "Test (test) is already in the models folder.");
  }
  EXPECT_EQ(folder_names(models_), std::vector<std::string>{"ggml-test.bin"});
}

TEST_F(ModelImport, AnythingElseIsRefusedAndLeavesNothingBehind) {
  std::ofstream(dir_.path() / "notes.bin") << "not a model";
  auto refused = import_model_file(dir_.path() / "notes.bin", models_, catalog_);
  ASSERT_FALSE(refused.ok());
  // The refusal lists the file names of the catalog it was given, in catalog order, here the real
  // row followed by the generated one.
  EXPECT_EQ(refused.error(),
            "notes.bin is not one of the program's model files, so it was not added. The models "
            "are ggml-base.en.bin, ggml-test.bin.");

  auto missing = import_model_file(dir_.path() / "gone.bin", models_, catalog_);
  ASSERT_FALSE(missing.ok());
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(missing.error().rfind("couldn't read the chosen file: couldn't open for hashing: ", 0),
            0u)
      << missing.error();

  // A folder the copy cannot be written into.
  auto unwritable = import_model_file(chosen_, dir_.path() / "no-such-folder", catalog_);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error().rfind("couldn't create file: ", 0), 0u) << unwritable.error();
  // The first two imports targeted models_, so an empty folder shows that neither left a partial
  // copy there.
  EXPECT_TRUE(folder_names(models_).empty());
}

TEST(ModelDigests, EachShippedModelIsFoundByItsPublishedDigestInEitherCase) {
  for (const ModelEntry& entry : MODEL_CATALOG) {
    std::string upper(entry.sha256);
    // toupper is undefined for negative values, hence the cast to unsigned char before the call.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(find_model_by_digest(MODEL_CATALOG, entry.sha256), &entry);
    EXPECT_EQ(find_model_by_digest(MODEL_CATALOG, upper), &entry);
  }
  EXPECT_EQ(find_model_by_digest(MODEL_CATALOG, std::string(64, '0')), nullptr);
}

}  // namespace
}  // namespace deziv
