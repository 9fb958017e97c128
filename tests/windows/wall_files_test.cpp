// The saved walls on Windows: the same store as on Linux over the Windows file
// calls, in a temporary folder and in the real %APPDATA%.
#include "store/wall_files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/windows/app_folders.hpp"
#include "store/wall_store.hpp"
#include "test_folder.hpp"

namespace panelora::store {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::TestFolder;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, so comparing with expected text also proves that it exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole content and does not create folders, so the parent must exist already.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Directory order is unspecified, hence the sort. Subfolders are listed as well, so comparing with
// an exact list shows up anything left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsWallStore, SavesReplacesAndLoadsLeavingNoTemporaryFile) {
  TestFolder root;
  WallStore store(root.path() / "panelora");
  // The `panelora` folder does not exist yet, so the store has to create it. The second save then
  // takes the other path, replacing an existing document.
  ASSERT_TRUE(store.save("41", Json{{"version", 3}, {"streams", {"a"}}}));
  ASSERT_TRUE(store.save("41", Json{{"version", 3}, {"streams", {"b", "ü"}}}));
  const auto loaded = store.load("41");
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded.value());
  EXPECT_EQ(Json::parse(*loaded.value())["streams"], (Json{"b", "ü"}));
  EXPECT_EQ(names_in(store.folder()), std::vector<std::string>{"41.json"});
  // Another account's wall is another file, and an account without one has none.
  const auto none = store.load("42");
  // A missing wall is a success with an empty value, not an error, which is why loads are checked
  // in two steps.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
}

TEST(WindowsWallStore, NothingButARegularFileOfBoundedSizeIsRead) {
  TestFolder root;
  WallStore store(root.path() / "panelora");
  // This save makes sure the folder exists before entries are placed in it by hand.
  ASSERT_TRUE(store.save("1", Json{{"version", 3}}));

  fs::create_directory(store.folder() / "2.json");
  const auto folder = store.load("2");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to read the saved wall: not a regular file");

  // One byte over the limit, the smallest size that has to be refused.
  write_file(store.folder() / "3.json", std::string(kMaxWallBytes + 1, ' '));
  const auto large = store.load("3");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "Failed to read the saved wall: the file is too large");

  // A file where the folder should be is named, not written into.
  TestFolder other;
  // A plain file takes the name the store needs for its folder, so no save can succeed here.
  write_file(other.path() / "panelora", "not a folder");
  WallStore blocked(other.path() / "panelora");
  const auto saved = blocked.save("1", Json{{"version", 3}});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("is not a folder"), std::string::npos) << saved.error();
}

TEST(WindowsWallStore, ALinkAtTheDocumentsNameIsRefused) {
  TestFolder root;
  WallStore store(root.path() / "panelora");
  ASSERT_TRUE(store.save("1", Json{{"version", 3}}));
  write_file(root.path() / "elsewhere.json", "{}");
  std::error_code error;
  // Windows may demand a privilege for symbolic links, so a failure here skips the test. The
  // link's target is a small regular file, so the refusal below is due to the link and not to what
  // it points at.
  fs::create_symlink(root.path() / "elsewhere.json", store.folder() / "2.json", error);
  if (error) {
    GTEST_SKIP() << "this system does not let the user make symbolic links: " << error.message();
  }
  const auto loaded = store.load("2");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Failed to read the saved wall: not a regular file");
}

TEST(WindowsWallStore, SetsAsideWithoutOverwritingAndNeverReplacesANewerWall) {
  TestFolder root;
  WallStore store(root.path() / "panelora");
  ASSERT_TRUE(store.save("7", Json{{"version", 3}, {"n", 1}}));
  // Setting aside moves the document away and returns its new path. The next save therefore starts
  // afresh, and the second call must find another name or the text with `n` 1 would be lost.
  const auto first = store.set_aside("7");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(store.save("7", Json{{"version", 3}, {"n", 2}}));
  const auto second = store.set_aside("7");
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(Json::parse(read_file(first.value()))["n"], 1);
  EXPECT_EQ(Json::parse(read_file(second.value()))["n"], 2);
  // The second call took the document away, so nothing is left to move. Unlike in `load`, a
  // missing wall is an error here.
  const auto none = store.set_aside("7");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to set the saved wall aside: there is none");

  ASSERT_TRUE(store.save("8", Json{{"version", 9}}));
  // The saved document has version 9 and the new one 3, so it is refused. Equal versions do
  // replace each other, as the two saves of version 3 in the first test show.
  const auto older = store.save("8", Json{{"version", 3}});
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), "Failed to save the wall: the saved wall is from a newer version");
}

TEST(WindowsWallFiles, MovesNeverReplaceAndReportWhatWasMissing) {
  TestFolder root;
  write_file(root.path() / "a", "a");
  write_file(root.path() / "b", "b");
  // An existing target and a missing source are outcomes of a successful call, not errors. A
  // refused move must also leave `a` in place, since the next move needs it.
  const auto taken = files::move_no_replace(root.path() / "a", root.path() / "b");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken.value(), files::MoveOutcome::kTargetExists);
  EXPECT_EQ(read_file(root.path() / "b"), "b");
  const auto moved = files::move_no_replace(root.path() / "a", root.path() / "c");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.value(), files::MoveOutcome::kMoved);
  // `a` became `c` in the step before, so the source is now missing while the target name is free.
  const auto missing = files::move_no_replace(root.path() / "a", root.path() / "d");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value(), files::MoveOutcome::kSourceMissing);
}

TEST(WindowsWallFiles, AReplacementThatCannotLandLeavesTheOldTextAndNoTemporaryFile) {
  TestFolder root;
  const fs::path target = root.path() / "1.json";
  write_file(target, "old");
  // Held open without FILE_SHARE_DELETE, the target cannot be replaced.
  const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto replaced = files::replace_atomically(target, ".1.json", "new", "Failed to save");
  // Closed before the checks, because a failing ASSERT would return with the handle open and the
  // folder could then not be removed.
  CloseHandle(held);
  ASSERT_FALSE(replaced);
  // The last argument becomes the start of the error text, followed by a colon and the reason.
  EXPECT_TRUE(replaced.error().starts_with("Failed to save: ")) << replaced.error();
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"1.json"});
}

TEST(WindowsAppFolders, TheWallsLiveInTheUsersRoamingApplicationData) {
  const auto data = platform::user_data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_TRUE(data.value().is_absolute());
  EXPECT_TRUE(fs::is_directory(data.value()));
  EXPECT_EQ(data.value().filename(), "Roaming");
  const auto config = platform::user_config_file();
  ASSERT_TRUE(config);
  // The configuration file sits in a `panelora` folder directly under the data folder.
  EXPECT_EQ(config.value(), data.value() / "panelora" / "panelora.conf");

  // A store there works as anywhere else; a folder of this test's own keeps the
  // user's real walls out of it.
  const fs::path own = data.value() / ("panelora-test-" + std::to_string(GetCurrentProcessId()));
  {
    WallStore store(own / "panelora");
    // Neither `own` nor the folder inside it has been made by the test, so the store has to create
    // both levels.
    ASSERT_TRUE(store.save("5", Json{{"version", 3}}));
    const auto loaded = store.load("5");
    ASSERT_TRUE(loaded && loaded.value());
  }
  // TestFolder works only under the temporary folder, so this one is removed by hand, after the
  // store has gone out of scope.
  fs::remove_all(own);
}

}  // namespace
}  // namespace panelora::store
