#include "store/wall_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

namespace panelora::store {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

class WallStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/panelora-walls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    store_.emplace(root_ / "panelora");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Everything in the walls folder, by name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (!fs::exists(folder())) return names;
    for (const auto& entry : fs::directory_iterator(folder()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder() const { return root_ / "panelora" / "walls"; }

  fs::path root_;
  std::optional<WallStore> store_;
};

TEST(WallUserIds, OnlyDecimalAccountIdsBecomeFileNames) {
  const struct {
    const char* id;
    bool valid;
  } cases[] = {
      {"41000007", true},
      {"1", true},
      {"12345678901234567890123456789012", true},
      {"", false},
      {"123456789012345678901234567890123", false},
      {"../1", false},
      {"1/2", false},
      {"1.json", false},
      {"-1", false},
      {" 1", false},
      {"１２", false},
      {"abc", false},
      {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_user_id(c.id), c.valid) << c.id;
}

TEST_F(WallStoreTest, SavesAndLoadsPerAccountInPrivateFiles) {
  auto missing = store_->load("41000007");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing.value().has_value());

  const Json first = {{"version", 1}, {"streams", Json::array({{{"login", "a"}}})}};
  ASSERT_TRUE(store_->save("41000007", first).ok());
  ASSERT_TRUE(store_->save("41000014", {{"version", 1}}).ok());
  const Json second = {{"version", 1}, {"streams", Json::array()}};
  ASSERT_TRUE(store_->save("41000007", second).ok());

  auto loaded = store_->load("41000007");
  ASSERT_TRUE(loaded.ok() && loaded.value().has_value());
  EXPECT_EQ(Json::parse(*loaded.value()), second);
  EXPECT_EQ(Json::parse(*store_->load("41000014").value()), (Json{{"version", 1}}));

  // Only the two documents: no temporary file is left behind.
  EXPECT_EQ(files(), (std::vector<std::string>{"41000007.json", "41000014.json"}));
  EXPECT_EQ(mode_of(folder()), fs::perms::owner_all);
  EXPECT_EQ(mode_of(folder() / "41000007.json"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WallStoreTest, RefusesWhatIsNotOneOfItsDocuments) {
  EXPECT_EQ(store_->save("../escape", {{"version", 1}}).error(), "Invalid user id");
  EXPECT_EQ(store_->load("../../etc/passwd").error(), "Invalid user id");
  EXPECT_EQ(store_->set_aside("1/2").error(), "Invalid user id");
  EXPECT_FALSE(store_->save("1", Json::array()).ok());
  EXPECT_FALSE(store_->save("1", {{"pad", std::string(kMaxWallBytes, 'x')}}).ok());
  EXPECT_TRUE(files().empty());

  ASSERT_TRUE(store_->save("1", {{"version", 1}}).ok());
  // A link planted in the folder is not followed.
  write_file(root_ / "elsewhere.json", R"({"secret":true})");
  fs::create_symlink(root_ / "elsewhere.json", folder() / "2.json");
  EXPECT_FALSE(store_->load("2").ok());
  // Nor is a file far larger than any wall read in.
  write_file(folder() / "3.json", std::string(kMaxWallBytes + 1, ' '));
  auto large = store_->load("3");
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "Failed to read the saved wall: the file is too large");
}

TEST_F(WallStoreTest, SetsDocumentsAsideWithoutEverOverwriting) {
  fs::create_directories(folder());
  write_file(folder() / "7.json", "garbage one");
  auto kept1 = store_->set_aside("7");
  ASSERT_TRUE(kept1.ok()) << kept1.error();
  EXPECT_FALSE(store_->load("7").value().has_value());

  write_file(folder() / "7.json", "garbage two");
  auto kept2 = store_->set_aside("7");
  ASSERT_TRUE(kept2.ok()) << kept2.error();
  EXPECT_NE(kept1.value(), kept2.value());
  EXPECT_EQ(read_file(kept1.value()), "garbage one");
  EXPECT_EQ(read_file(kept2.value()), "garbage two");
  EXPECT_EQ(fs::path(kept1.value()).parent_path(), folder());
  EXPECT_TRUE(fs::path(kept1.value()).filename().string().starts_with("7.kept-"));

  // A new save goes to the account's own name and leaves the kept files alone.
  ASSERT_TRUE(store_->save("7", {{"version", 1}}).ok());
  EXPECT_EQ(read_file(kept1.value()), "garbage one");
  EXPECT_EQ(files().size(), 3u);

  auto none = store_->set_aside("8");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Failed to set the saved wall aside: there is none");
}

TEST_F(WallStoreTest, CreatesAndRepairsItsFoldersAsTheUsersAlone) {
  const fs::path data = root_ / "panelora";
  // The user's own data folder is theirs to arrange: it keeps its mode.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const auto user_folder_mode = mode_of(root_);

  // Nothing to load yet: no folder is made for it.
  ASSERT_TRUE(store_->load("1").ok());
  EXPECT_FALSE(fs::exists(data));
  ASSERT_TRUE(store_->save("1", {{"version", 1}}).ok());
  EXPECT_EQ(mode_of(data), fs::perms::owner_all);
  EXPECT_EQ(mode_of(folder()), fs::perms::owner_all);

  // Folders an earlier build (or the user) left open are closed again by a load or a save.
  const struct {
    const char* name;
    fs::perms data_mode;
    fs::perms walls_mode;
  } cases[] = {
      {"readable by all",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
           fs::perms::group_exec | fs::perms::others_exec,
       fs::perms::all},
      {"only the walls open", fs::perms::owner_all, fs::perms::owner_all | fs::perms::group_all},
      {"not writable by the user", fs::perms::owner_all,
       fs::perms::owner_read | fs::perms::owner_exec},
  };
  for (const auto& c : cases) {
    for (const bool by_save : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (by_save ? " (save)" : " (load)"));
      fs::permissions(data, c.data_mode);
      fs::permissions(folder(), c.walls_mode);
      if (by_save) {
        ASSERT_TRUE(store_->save("1", {{"version", 1}}).ok());
      } else {
        ASSERT_TRUE(store_->load("1").ok());
      }
      EXPECT_EQ(mode_of(data), fs::perms::owner_all);
      EXPECT_EQ(mode_of(folder()), fs::perms::owner_all);
    }
  }
  EXPECT_EQ(mode_of(root_), user_folder_mode);
}

// Opening a FIFO for reading waits for a writer; the store runs on the UI thread.
TEST_F(WallStoreTest, AFifoAtTheDocumentsNameIsRefusedWithoutWaiting) {
  ASSERT_TRUE(store_->save("1", {{"version", 1}}).ok());
  const fs::path fifo = folder() / "7.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto loading = std::async(std::launch::async, [this] { return store_->load("7"); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the stuck reader go before failing, so the test ends.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "load waited on the FIFO";
  }
  const auto loaded = loading.get();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Failed to read the saved wall: not a regular file");

  // A save does not wait on it either; it puts the document in its place.
  auto saving = std::async(std::launch::async, [this] {
    return store_->save("7", {{"version", 1}});
  });
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(saving.get().ok());
  EXPECT_EQ(Json::parse(*store_->load("7").value()), (Json{{"version", 1}}));
}

TEST_F(WallStoreTest, NeverReplacesAWallANewerVersionWrote) {
  fs::create_directories(folder());
  const std::string newer = R"({"version": 3, "streams": [], "from": "the future"})";
  write_file(folder() / "7.json", newer);
  for (const int version : {1, 2}) {
    auto saved = store_->save("7", {{"version", version}});
    ASSERT_FALSE(saved.ok()) << version;
    EXPECT_EQ(saved.error(), "Failed to save the wall: the saved wall is from a newer version");
  }
  auto missing_version = store_->save("7", {{"streams", Json::array()}});
  EXPECT_FALSE(missing_version.ok());
  EXPECT_EQ(read_file(folder() / "7.json"), newer);
  EXPECT_EQ(files(), std::vector<std::string>{"7.json"});

  // The same version or a later one may replace it, and so may anything over a
  // document that cannot be read (the page sets those aside first).
  ASSERT_TRUE(store_->save("7", {{"version", 3}}).ok());
  ASSERT_TRUE(store_->save("7", {{"version", 4}}).ok());
  write_file(folder() / "8.json", "{\"version\": 9");
  ASSERT_TRUE(store_->save("8", {{"version", 1}}).ok());
  EXPECT_EQ(Json::parse(*store_->load("8").value()), (Json{{"version", 1}}));
}

TEST_F(WallStoreTest, ReportsAFolderItCannotWrite) {
  // A file where the folder should be: every write fails with a message.
  fs::create_directories(root_ / "panelora");
  write_file(folder(), "not a folder");
  auto saved = store_->save("1", {{"version", 1}});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Failed to save the wall: ")) << saved.error();
}

}  // namespace
}  // namespace panelora::store
