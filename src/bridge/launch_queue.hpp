#pragma once
// Channels handed to the program from outside (its own command line, or a second
// start's), kept until the page takes them: the page may not be up yet, or may be
// showing the sign-in, when they arrive.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace panelora::bridge {

class LaunchQueue {
 public:
  // A wall holds nine; more than a few walls' worth waiting means something is
  // sending without end, and the rest is dropped.
  static constexpr std::size_t kMaxPending = 100;

  // Adds logins already checked at the edge; answers how many were dropped.
  std::size_t add(std::span<const std::string> logins) {
    std::size_t dropped = 0;
    for (const auto& login : logins) {
      if (pending_.size() < kMaxPending) {
        pending_.push_back(login);
      } else {
        ++dropped;
      }
    }
    return dropped;
  }

  // Everything waiting, in order of arrival; the queue is empty afterwards.
  std::vector<std::string> take() { return std::exchange(pending_, {}); }

 private:
  std::vector<std::string> pending_;
};

}  // namespace panelora::bridge
