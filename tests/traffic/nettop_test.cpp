/*
 * Checks how nettop's comma-separated text becomes traffic rows and then JSON, without starting
 * nettop. The parsing tests hand text straight to parse_count, parse_all and parse_own, covering
 * malformed numbers, names, line ends and bytes. The last tests go through the two commands with
 * FakeRunner, which records the arguments and returns a prepared answer or error.
 */
#include "traffic/nettop.hpp"

#include <gtest/gtest.h>

namespace panelora::traffic {
namespace {

// The parsers drop the first line whatever it says, so test output needs this line in front of its
// data. Columns are found by position: the name is second, the byte counts fifth and sixth.
constexpr const char* kHeader = "time,,interface,state,bytes_in,bytes_out,rx_dupe\n";

TEST(NetTop, CountColumnsFollowTheNumberRule) {
  // A count is one optional plus sign followed by digits alone, and must fit in 64 bits.
  // Everything else gives 0, so a caller cannot tell an unreadable column from a true zero.
  const struct {
    const char* column;
    std::uint64_t value;
  } cases[] = {
      {"1200", 1200},
      {"0", 0},
      {"+42", 42},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
      {"-42", 0},
      {"4 2", 0},
      {" 42", 0},
      {"42 ", 0},
      {"", 0},
      {"42.5", 0},
      {"+", 0},
      {"++42", 0},
      {"0x10", 0},
      {"4e3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(parse_count(c.column), c.value);
  }
}

TEST(NetTop, AllStatsKeepsMatchingRowsWithTraffic) {
  const std::string output = std::string(kHeader) +
                             "12:00,Panelora.4711,,,1200,300,\n"  // capital P, as printed
                             "12:00,launchd.1,,,999,999,\n"       // not ours
                             "12:00,com.apple.WebKit.Networking.88,,,10,20,\n"
                             "12:00,COM.APPLE.WEBKIT.GPU.89,,,5,0,\n"
                             "12:00,com.apple.webkix.90,,,1,1,\n"  // 15-char prefix is enough
                             "12:00,com.apple.webk.91,,,1,1,\n"    // one short: no match
                             "12:00,panelora.1,,,0,0,\n"           // both zero: dropped
                             "12:00,panelora.2,,,0,5,\n"           // one non-zero: kept
                             "12:00,panelora.3,,,-1,x,\n"          // both unreadable: dropped
                             "12:00,panelora.4,,,7\n"              // five columns: ignored
                             "12:00,panelora.5,,,8,9,a,b,c\n";     // more columns: read
  // Rows keep the order and the spelling of the output; lower case serves the comparison only. A
  // missing sixth column drops the whole row, whereas an unreadable one would merely count as 0.
  const std::vector<NetworkStats> expected{
      {"Panelora.4711", 1200, 300},
      {"com.apple.WebKit.Networking.88", 10, 20},
      {"COM.APPLE.WEBKIT.GPU.89", 5, 0},
      {"com.apple.webkix.90", 1, 1},
      {"panelora.2", 0, 5},
      {"panelora.5", 8, 9},
  };
  EXPECT_EQ(parse_all(output), expected);
}

// Folding only ASCII letters would lose the second row, whose "k" is a Kelvin sign. Each row has
// its own bytes_in, 1 to 4, to tell them apart. In these literals a hex escape swallows every hex
// digit after it, so a letter from a to f must not follow one directly.
TEST(NetTop, NamesAreMatchedAfterUnicodeLowerCasing) {
  // U+212A KELVIN SIGN lower-cases to "k"; U+0130 to "i" plus a combining dot.
  const std::string output = std::string(kHeader) +
                             "t,com.apple.webkit.\xE2\x84\xAA,,,1,0,\n"
                             "t,com.apple.WEB\xE2\x84\xAAIT.x,,,2,0,\n"
                             "t,com.apple.webk\xC4\xB0t,,,3,0,\n"
                             "t,PANELORA\xC3\x89,,,4,0,\n";
  const auto rows = parse_all(output);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].process_name, "com.apple.WEB\xE2\x84\xAAIT.x");
  EXPECT_EQ(rows[2].bytes_in, 3u);
}

// Only one carriage return goes with the line feed. In the last check "2\r\r\n" therefore leaves
// "2\r", which is not a valid count and reads as 0.
TEST(NetTop, LinesAreSplitTheSameWithOrWithoutCarriageReturns) {
  const std::string lf = std::string(kHeader) + "t,panelora.1,,,1,2,\nt,panelora.2,,,3,4,4";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parse_all(lf), parse_all(crlf));
  // Equal results alone would also hold if both parses came back empty.
  ASSERT_EQ(parse_all(crlf).size(), 2u);
  // The last line had no line feed and still counts; its last column is "4".
  EXPECT_EQ(parse_all(crlf)[1], (NetworkStats{"panelora.2", 3, 4}));
  // A lone carriage return inside a column is kept (it is not a line break).
  EXPECT_EQ(parse_all(std::string(kHeader) + "t,panelora.1,,,1,2\r\r\n"),
            (std::vector<NetworkStats>{{"panelora.1", 1, 0}}));
}

TEST(NetTop, InvalidUtf8BecomesReplacementCharacters) {
  // Neither 0xFF nor 0xFE can occur in UTF-8, and each bad byte becomes its own U+FFFD, written EF
  // BF BD below.
  const std::string output = std::string(kHeader) + "t,panelora\xFF\xFE.1,,,5,6,\n";
  const auto rows = parse_all(output);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].process_name, "panelora\xEF\xBF\xBD\xEF\xBF\xBD.1");
  // The name ends up in JSON text, so the replaced form has to survive serialising.
  EXPECT_NO_THROW((void)to_json(rows[0]).dump());
}

TEST(NetTop, HeaderOnlyOrNothingGivesNoRows) {
  // The last text has a good data row, but as the first line it is taken for the header and
  // skipped.
  for (const std::string& output : {std::string(kHeader), std::string(), std::string("\n\n"),
                                    std::string("t,panelora.1,,,1,2,\n")}) {
    EXPECT_TRUE(parse_all(output).empty());
    // With no data row the result is made up from the pid and zeros, so the caller still gets a
    // named entry.
    EXPECT_EQ(parse_own(output, 4711), (NetworkStats{"panelora.4711", 0, 0}));
  }
}

TEST(NetTop, OwnStatsTakeTheFirstDataRowWhateverItsName) {
  // The two-column row is passed over for lack of counts, and the next one wins even though its
  // name and pid do not match the request for pid 1.
  const std::string output =
      std::string(kHeader) + "t,short\n" + "t,someone.9,,,12,+34,\n" + "t,panelora.1,,,1,1,\n";
  EXPECT_EQ(parse_own(output, 1), (NetworkStats{"someone.9", 12, 34}));
}

class FakeRunner final : public ProcessRunner {
 public:
  explicit FakeRunner(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> run(const std::vector<std::string>& argv) override {
    // Recorded before answering, so a call that yields an error leaves its arguments here too.
    calls.push_back(argv);
    return answer_;
  }
  bool on_search_path(const std::string&) override { return true; }
  std::vector<std::vector<std::string>> calls;

 private:
  Result<std::string> answer_;
};

TEST(NetTop, CommandsRunNettopWithTheirArgumentsAndAnswerJson) {
  FakeRunner runner(std::string(kHeader) + "t,Panelora.4711,,,1200,300,\n");
  auto all = get_all_network_stats(runner);
  ASSERT_TRUE(all.ok());
  // The comparison is on text, so it also fixes the order of the keys.
  EXPECT_EQ(all.value().dump(),
            R"([{"bytes_in":1200,"bytes_out":300,"process_name":"Panelora.4711"}])");
  auto own = get_network_stats(runner, 4711);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own.value().dump(),
            R"({"bytes_in":1200,"bytes_out":300,"process_name":"Panelora.4711"})");
  // Stops the test here if a call is missing, before the list is indexed.
  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"nettop", "-P", "-L", "1", "-x", "-n"}));
  // The single-process command differs only by -p and the pid; that filter is why parse_own need
  // not check names. In both, -L 1 asks for one sample, so nettop ends by itself.
  EXPECT_EQ(runner.calls[1],
            (std::vector<std::string>{"nettop", "-p", "4711", "-P", "-L", "1", "-x", "-n"}));
}

TEST(NetTop, StartFailuresBecomeTheErrorText) {
  // The runner's own error text must come through unchanged behind a prefix shared by both
  // commands.
  FakeRunner runner(Error{"program not found"});
  auto all = get_all_network_stats(runner);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(), "Failed to run nettop: program not found");
  auto own = get_network_stats(runner, 1);
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error(), "Failed to run nettop: program not found");
}

}  // namespace
}  // namespace panelora::traffic
