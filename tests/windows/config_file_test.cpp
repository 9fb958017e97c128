// The client ID's config file on Windows: the key-file lines it reads and rewrites,
// and the file itself in a temporary folder.
#include "platform/windows/config_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_folder.hpp"

namespace panelora::platform {
namespace {

// Blanks and a carriage return around key and value are dropped, so "  client_id =  abc \r\n"
// reads as "abc". The last of several equal keys wins, and the whole key must match:
// client_identity is not client_id.
TEST(WindowsKeyFile, ReadsTheKeyOfItsGroupOnly) {
  const struct {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"[twitch]\nclient_id=abc\n", "abc"},
      {"[twitch]\r\n  client_id =  abc \r\n", "abc"},
      {"[other]\nclient_id=no\n[twitch]\nclient_id=yes\n", "yes"},
      {"[twitch]\nclient_id=first\nclient_id=last\n", "last"},
      {"[twitch]\n# client_id=commented\n", std::nullopt},
      {"client_id=outside\n", std::nullopt},
      {"[twitch]\nclient_identity=x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_file_value(c.text, "twitch", "client_id"), c.value) << c.text;
  }
}

// A missing group is added at the end of the text. A missing key goes after the last setting of
// its group, ahead of the blank line that separates the next one. Repeated keys shrink to a single
// line, so a read cannot return an old value.
TEST(WindowsKeyFile, SettingAValueKeepsEveryOtherLine) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "[twitch]\nclient_id=new\n"},
      {"# mine\n[ui]\nzoom=2\n", "# mine\n[ui]\nzoom=2\n[twitch]\nclient_id=new\n"},
      {"[twitch]\nclient_id=old\nother=1\n", "[twitch]\nclient_id=new\nother=1\n"},
      {"[twitch]\nother=1\n\n[ui]\nzoom=2\n", "[twitch]\nother=1\nclient_id=new\n\n[ui]\nzoom=2\n"},
      {"[twitch]\nclient_id=a\nclient_id=b\n", "[twitch]\nclient_id=new\n"},
      {"[ui]\nclient_id=keep\n", "[ui]\nclient_id=keep\n[twitch]\nclient_id=new\n"},
  };
  for (const auto& c : cases) {
    const std::string updated = with_key_file_value(c.text, "twitch", "client_id", "new");
    EXPECT_EQ(updated, c.expected) << c.text;
    EXPECT_EQ(key_file_value(updated, "twitch", "client_id"), "new");
  }
}

TEST(WindowsKeyFile, TheStoreKeepsTheUsersOtherSettingsAndRefusesWhatItCannotRead) {
  testing::TestFolder folder;
  const auto file = folder.path() / "panelora" / "panelora.conf";
  // The file does not exist yet; loading then succeeds with no value instead of failing.
  KeyFileClientIdStore store(file);
  const auto none = store.load();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none.value());

  ASSERT_TRUE(store.save("abcdefghijklmnopqrstuvwxyz0123"));
  {
    // The inner scope closes the stream, so the added group is on disk before the next save reads
    // the file.
    std::ofstream out(file, std::ios::app);
    out << "[ui]\nzoom=2\n";
  }
  ASSERT_TRUE(store.save("0123abcdefghijklmnopqrstuvwxyz"));
  // A second store on the same path shows that the value comes from the file and not from memory.
  EXPECT_EQ(KeyFileClientIdStore(file).load().value(), "0123abcdefghijklmnopqrstuvwxyz");
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[twitch]\nclient_id=0123abcdefghijklmnopqrstuvwxyz\n[ui]\nzoom=2\n");

  // A file far larger than settings is not read, and not overwritten either.
  { std::ofstream(file) << std::string(kMaxConfigBytes + 1, '#'); }
  // One byte over the limit is enough. Saving has to fail as well, because it rewrites the file
  // from what it could read and would lose the rest.
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(store.save("abcdefghijklmnopqrstuvwxyz0123"));
  EXPECT_EQ(std::filesystem::file_size(file), kMaxConfigBytes + 1);
}

}  // namespace
}  // namespace panelora::platform
