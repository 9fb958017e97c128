#pragma once
// The proof that a player host frame was served by this program. The page takes a
// ticket (a nonce and its proof) through the bridge for each frame and names the
// nonce in the frame's address; our player host server puts the proof into the host
// document it serves for that nonce, and the page accepts the frame only when the
// document hands the same proof back. Another program on the port never sees a proof
// (they never leave the shell but through the bridge and our own server), and a
// proof fetched from our server answers one nonce, once.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace panelora::server {

struct PlayerHostTicket {
  std::string nonce;  // 32 lowercase hex digits
  std::string proof;  // 32 lowercase hex digits
};

class PlayerHostTickets {
 public:
  // Tickets issued and not yet redeemed; the oldest gives way. A wall holds nine
  // frames and makes each one again only on a reload, so this is ample.
  static constexpr std::size_t kMaxOutstanding = 64;

  // Whether our player host server is serving: tickets are issued only then, so a
  // tile never frames the port while another program holds it.
  void set_serving(bool serving) { serving_ = serving; }
  [[nodiscard]] bool serving() const { return serving_; }

  // A fresh ticket, or why there is none ("Port 1421 is in use by another program").
  Result<PlayerHostTicket> issue();
  // The proof for `nonce`, once; nothing for a nonce never issued, already redeemed,
  // or pushed out by newer ones. Called from the server's threads.
  std::optional<std::string> redeem(std::string_view nonce);

  void set_unavailable_reason(std::string reason) { unavailable_reason_ = std::move(reason); }

  // Asked before each ticket, on the thread that issues them: whether our server
  // still holds every address of the port (UiServer::hold_every_address). A frame
  // loaded from an address another program holds would reach that program, which
  // could pass the request on to our server and hand our proof back.
  void set_guard(std::function<Result<void>()> guard) { guard_ = std::move(guard); }

 private:
  std::function<Result<void>()> guard_;
  std::atomic<bool> serving_{false};
  std::string unavailable_reason_ = "The player host's server is not running";
  std::mutex mutex_;
  std::deque<PlayerHostTicket> outstanding_;
};

// Whether `text` is a nonce as issued: 32 lowercase hex digits.
bool is_ticket_nonce(std::string_view text);

}  // namespace panelora::server
