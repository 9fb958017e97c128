#include "server/player_host_tickets.hpp"

#include <algorithm>
#include <array>

#include "server/listen_socket.hpp"

namespace panelora::server {
namespace {

// 128 bits: guessed by nobody, and short enough for an address.
constexpr std::size_t kTicketBytes = 16;

std::optional<std::string> random_hex() {
  std::array<unsigned char, kTicketBytes> bytes{};
  if (!system_random(bytes)) return std::nullopt;
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

}  // namespace

bool is_ticket_nonce(std::string_view text) {
  return text.size() == kTicketBytes * 2 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<PlayerHostTicket> PlayerHostTickets::issue() {
  if (!serving_) return Error{unavailable_reason_};
  if (guard_) {
    if (auto held = guard_(); !held) {
      return Error{"The player host's server does not hold its port: " + held.error()};
    }
  }
  auto nonce = random_hex();
  auto proof = random_hex();
  if (!nonce || !proof) return Error{"No random numbers from the system"};
  const std::lock_guard lock(mutex_);
  if (outstanding_.size() >= kMaxOutstanding) outstanding_.pop_front();
  outstanding_.push_back(PlayerHostTicket{*nonce, *proof});
  return outstanding_.back();
}

std::optional<std::string> PlayerHostTickets::redeem(std::string_view nonce) {
  if (!is_ticket_nonce(nonce)) return std::nullopt;
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(outstanding_.begin(), outstanding_.end(),
                                  [nonce](const auto& ticket) { return ticket.nonce == nonce; });
  if (found == outstanding_.end()) return std::nullopt;
  std::string proof = std::move(found->proof);
  outstanding_.erase(found);
  return proof;
}

}  // namespace panelora::server
