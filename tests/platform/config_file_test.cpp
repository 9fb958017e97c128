#include "platform/gtk/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace panelora::platform {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("panelora-config-test-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(ConfigFileTest, MissingFileMeansNothingStoredAndSavingCreatesIt) {
  const auto file = root_ / "config" / "panelora" / "panelora.conf";
  KeyFileClientIdStore store(file);
  auto empty = store.load();
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_FALSE(empty.value().has_value());

  ASSERT_TRUE(store.save("usersown0client0id000000000000").ok());
  auto loaded = KeyFileClientIdStore(file).load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), std::optional<std::string>("usersown0client0id000000000000"));
  EXPECT_NE(read(file).find("[twitch]\nclient_id=usersown0client0id000000000000"),
            std::string::npos);
  // The folder is the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ConfigFileTest, SavingKeepsTheRestOfTheFile) {
  const auto file = root_ / "panelora.conf";
  std::ofstream(file) << "# my notes\n[wall]\nlayout=2x2\n\n[twitch]\nclient_id=old\nother=kept\n";
  KeyFileClientIdStore store(file);
  ASSERT_TRUE(store.save("usersown0client0id000000000000").ok());
  const auto text = read(file);
  EXPECT_NE(text.find("# my notes"), std::string::npos);
  EXPECT_NE(text.find("layout=2x2"), std::string::npos);
  EXPECT_NE(text.find("other=kept"), std::string::npos);
  EXPECT_EQ(text.find("client_id=old"), std::string::npos);
}

TEST_F(ConfigFileTest, AFileThatCannotBeParsedIsReportedAndNotOverwritten) {
  const auto file = root_ / "panelora.conf";
  const std::string garbage = "this is not a key file\n";
  std::ofstream(file) << garbage;
  KeyFileClientIdStore store(file);
  EXPECT_FALSE(store.load().ok());
  auto saved = store.save("usersown0client0id000000000000");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find(file.string()), std::string::npos) << saved.error();
  EXPECT_EQ(read(file), garbage);
}

TEST_F(ConfigFileTest, AFolderThatCannotBeCreatedIsAnError) {
  // A file where the folder should be: creating the folder fails, even for root.
  std::ofstream(root_ / "panelora") << "a file\n";
  KeyFileClientIdStore store(root_ / "panelora" / "panelora.conf");
  auto saved = store.save("usersown0client0id000000000000");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("panelora"), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace panelora::platform
