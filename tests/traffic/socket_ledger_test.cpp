/*
 * Runs scripted samples through a SocketLedger and compares its totals after each one. A case is a
 * list of steps recorded in order on the same ledger, so a later step's totals depend on the
 * earlier ones. Totals are compared as whole vectors, which also fixes the order of the rows, and
 * print.hpp makes a mismatch readable.
 */
#include "traffic/socket_ledger.hpp"

#include <gtest/gtest.h>

#include "print.hpp"

namespace panelora::traffic {
namespace {

// One sample handed to the ledger and the totals expected right after it.
struct Step {
  // The processes alive at this sample. A row is named after the process and its pid, as in
  // "panelora.10", and stays when the process is missing from a later step.
  std::vector<ProcessIdentity> processes;
  // In order: the pid, the number that identifies the socket from sample to sample, bytes in and
  // bytes out. The counters are running values of the socket, not differences.
  std::vector<SocketCounters> sockets;
  std::vector<NetworkStats> totals;
  // An announcement has 0 for its pid, so the ledger has to find the owner through the socket's
  // number.
  std::vector<SocketCounters> destroyed = {};  // the kernel's announcements since the last sample
};

// The name is printed with the sample number when a step fails.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

const ProcessIdentity kApp{10, "panelora"};
const ProcessIdentity kNet{12, "WebKitNetworkProcess"};
const ProcessIdentity kWeb{15, "WebKitWebProcess"};

// The ledger keeps the highest value seen of each counter: after 900/90, a reading of 850/95 gives
// 900/95. A closed socket still counts: with 700 and 300 the total is 1000, and when the first
// leaves and the second grows to 400 it is 1100. An announcement replaces the last reading instead
// of adding to it, so 100 followed by 180 gives 180, and a repeat changes nothing. A shared socket
// stays with the process listed first, even once just the other one holds it.
TEST(SocketLedger, KeepsEveryByteItHasSeenAndNeverGoesBackwards) {
  const Case cases[] = {
      {"no sockets yet: every process has a zero row, in the order first seen",
       {{{kApp, kNet}, {}, {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 0, 0}}}}},
      {"a socket appears and grows",
       {{{kApp, kNet},
         {{12, 1, 100, 10}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}}},
        {{kApp, kNet},
         {{12, 1, 5000, 40}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 5000, 40}}}}},
      {"a socket that closed between samples keeps its last counters in the total",
       {{{kApp, kNet},
         {{12, 1, 700, 70}, {12, 2, 300, 30}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 1000, 100}}},
        {{kApp, kNet},
         {{12, 2, 400, 40}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 1100, 110}}},
        {{kApp, kNet}, {}, {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 1100, 110}}},
        {{kApp, kNet},
         {{12, 3, 5, 1}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 1105, 111}}}}},
      {"a counter read lower than before does not take bytes back",
       {{{kApp}, {{10, 1, 900, 90}}, {{"panelora.10", 900, 90}}},
        {{kApp}, {{10, 1, 850, 95}}, {{"panelora.10", 900, 95}}}}},
      {"a socket held by two processes counts once, for the one that held it first",
       {{{kApp, kNet},
         {{12, 7, 500, 5}, {10, 7, 500, 5}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 500, 5}}},
        {{kApp, kNet},
         {{10, 7, 800, 8}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 800, 8}}}}},
      {"a process that ended keeps its row and its total",
       {{{kApp, kNet, kWeb},
         {{15, 4, 60, 6}, {12, 5, 10, 1}},
         {{"panelora.10", 0, 0},
          {"WebKitNetworkProcess.12", 10, 1},
          {"WebKitWebProcess.15", 60, 6}}},
        {{kApp, kNet},
         {{12, 5, 20, 2}},
         {{"panelora.10", 0, 0},
          {"WebKitNetworkProcess.12", 20, 2},
          {"WebKitWebProcess.15", 60, 6}}}}},
      {"a socket announced as destroyed adds what it moved after its last sample",
       {{{kApp, kNet},
         {{12, 1, 100, 10}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}}},
        {{kApp, kNet},
         {},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 180, 12}},
         {{0, 1, 180, 12}}}}},
      {"the announcement may come a few samples after the socket left, and counts once",
       {{{kApp, kNet},
         {{12, 1, 100, 10}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}}},
        {{kApp, kNet}, {}, {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}}},
        {{kApp, kNet}, {}, {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}}},
        {{kApp, kNet},
         {},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 150, 11}},
         {{0, 1, 150, 11}}},
        {{kApp, kNet},
         {},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 150, 11}},
         {{0, 1, 150, 11}}}}},
      {"a socket announced while the sample still listed it is not counted twice",
       {{{kApp, kNet},
         {{12, 1, 100, 10}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 120, 10}},
         {{0, 1, 120, 10}}},
        {{kApp, kNet},
         {},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 120, 10}},
         {{0, 1, 120, 10}}}}},
      {"announcements of sockets never sampled, or lower than seen, change nothing",
       {{{kApp, kNet},
         {{12, 1, 100, 10}},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}},
         {{0, 2, 5000, 50}}},
        {{kApp, kNet},
         {},
         {{"panelora.10", 0, 0}, {"WebKitNetworkProcess.12", 100, 10}},
         {{0, 1, 90, 9}}}}},
      {"a process seen later is added after the others",
       {{{kApp}, {}, {{"panelora.10", 0, 0}}},
        {{kApp, kWeb}, {{15, 9, 3, 0}}, {{"panelora.10", 0, 0}, {"WebKitWebProcess.15", 3, 0}}}}},
  };
  for (const auto& c : cases) {
    // Each case needs a new ledger, as rows and totals are never dropped.
    SocketLedger ledger;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      ledger.record(step.processes, step.sockets, step.destroyed);
      EXPECT_EQ(ledger.totals(), step.totals) << c.name << ", sample " << i + 1;
    }
  }
}

}  // namespace
}  // namespace panelora::traffic
