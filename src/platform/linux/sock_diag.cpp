/*
 * Turns TCP socket queries into netlink request bytes and decodes the kernel's datagrams into
 * TcpSocket records, without any I/O or state kept between calls. The three request builders share
 * one framing helper and differ in format, flags and filter. Dump answers and destroy
 * announcements run through the same message loop, which hands each socket message to one decoder;
 * lookup answers have their own loop because "gone" counts as an answer there. Each length is
 * checked before the bytes behind it are read. On an error, sockets decoded earlier in the
 * datagram stay in the caller's vector.
 */
#include "platform/linux/sock_diag.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

namespace panelora::traffic {
namespace {

// TCP states as the kernel numbers them (include/net/tcp_states.h); the user-space
// headers that name them clash with <linux/tcp.h>.
constexpr std::uint32_t kSynRecv = 3;
constexpr std::uint32_t kTimeWait = 6;
constexpr std::uint32_t kNewSynRecv = 12;
constexpr std::uint32_t kAllStates = 0xFFFFFFFFu;

// Sockets in these states are mini-sockets without an owner or counters.
constexpr std::uint32_t kWantedStates =
    kAllStates & ~((1u << kSynRecv) | (1u << kTimeWait) | (1u << kNewSynRecv));

// Netlink pads messages and attributes to 4 bytes, while their length fields leave the padding
// out: a length of 5 means the next item starts 8 bytes on, a length of 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Copies instead of casting the pointer, since nothing guarantees that the buffer is aligned for
// T. There is no bounds check: the caller must have made sure that offset + sizeof(T) fits.
template <class T>
T read_at(std::span<const std::byte> bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// On a little-endian host port 443 (0x01BB) arrives as 0xBB01; swapping its two bytes gives 0x01BB
// back.
std::uint16_t from_network_order(std::uint16_t port) {
  return static_cast<std::uint16_t>(((port & 0xFF) << 8) | (port >> 8));
}

// Swapping twice restores the value, so one function serves both directions.
std::uint16_t to_network_order(std::uint16_t port) { return from_network_order(port); }

// An IPv4 address fills just the first 4 bytes of out.address, and the others keep the value
// Endpoint starts with. Any family other than AF_INET is copied as 16 bytes.
Endpoint endpoint(std::uint8_t family, const __be32 (&address)[4], __be16 port) {
  Endpoint out;
  out.family = family;
  const std::size_t length = family == AF_INET ? 4 : 16;
  std::memcpy(out.address.data(), address, length);
  out.port = from_network_order(port);
  return out;
}

// Fills the two byte counters from an INET_DIAG_INFO attribute. An older kernel
// sends a shorter tcp_info; a counter it does not have stays 0.
void read_counters(std::span<const std::byte> info, TcpSocket& socket) {
  constexpr std::size_t acked = offsetof(struct tcp_info, tcpi_bytes_acked);
  constexpr std::size_t received = offsetof(struct tcp_info, tcpi_bytes_received);
  // Each counter has its own length check because bytes_received lies behind bytes_acked: a
  // 128-byte tcp_info holds the acked counter at offset 120 but ends just before the received one
  // at 128.
  if (info.size() >= acked + sizeof(__u64)) socket.bytes_acked = read_at<__u64>(info, acked);
  if (info.size() >= received + sizeof(__u64)) {
    socket.bytes_received = read_at<__u64>(info, received);
  }
}

// Decodes the fixed inet_diag_msg, then walks the attributes behind it. Attributes other than
// INET_DIAG_INFO are stepped over, and a socket without that one is still returned, with its
// counters untouched.
Result<TcpSocket> read_socket(std::span<const std::byte> payload) {
  if (payload.size() < sizeof(inet_diag_msg)) return Error{"malformed netlink message"};
  const auto message = read_at<inet_diag_msg>(payload, 0);
  TcpSocket socket;
  socket.inode = message.idiag_inode;
  // The cookie travels as two 32-bit halves, low half first: 5 and 1 become 0x100000005.
  // lookup_request splits it the same way, so the two must change together.
  socket.cookie = static_cast<std::uint64_t>(message.id.idiag_cookie[0]) |
                  (static_cast<std::uint64_t>(message.id.idiag_cookie[1]) << 32);
  socket.state = message.idiag_state;
  socket.local = endpoint(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
  socket.remote = endpoint(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
  socket.interface = message.id.idiag_if;

  std::size_t offset = align4(sizeof(inet_diag_msg));
  while (offset + sizeof(rtattr) <= payload.size()) {
    const auto attribute = read_at<rtattr>(payload, offset);
    // rta_len includes the attribute's own header. A smaller value would make the subtraction
    // below wrap around, and 0 would keep the loop on the same attribute for ever.
    if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > payload.size()) {
      return Error{"malformed netlink message"};
    }
    if (attribute.rta_type == INET_DIAG_INFO) {
      read_counters(payload.subspan(offset + align4(sizeof(rtattr)),
                                    attribute.rta_len - align4(sizeof(rtattr))),
                    socket);
    }
    // The padding of the last attribute may carry the offset past the end of the payload, which
    // simply ends the loop.
    offset += align4(attribute.rta_len);
  }
  return socket;
}

// Puts the request directly behind the netlink header and copies the pair out as bytes.
// Value-initialising the struct leaves the header fields not set here, such as the port id, at 0.
template <class Request>
std::vector<std::byte> message_bytes(std::uint16_t type, std::uint16_t flags,
                                     std::uint32_t sequence, const Request& request) {
  struct {
    nlmsghdr header;
    Request request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = type;
  message.header.nlmsg_flags = flags;
  message.header.nlmsg_seq = sequence;
  message.request = request;
  std::vector<std::byte> bytes(sizeof(message));
  std::memcpy(bytes.data(), &message, sizeof(message));
  return bytes;
}

// Extensions are numbered from 1 but requested by bit, so number n is bit n - 1: INET_DIAG_INFO is
// 2 and gives the mask 2. Without it the answers carry no tcp_info and so no byte counters.
constexpr auto kInfoExtension = static_cast<__u8>(1u << (INET_DIAG_INFO - 1));

}  // namespace

std::vector<std::byte> dump_request(std::uint8_t family, std::uint32_t sequence) {
  inet_diag_req_v2 request{};
  request.sdiag_family = family;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_ext = kInfoExtension;
  request.idiag_states = kWantedStates;
  return message_bytes(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, sequence, request);
}

// This format has no protocol field; the message type TCPDIAG_GETSOCK itself stands for TCP.
std::vector<std::byte> dump_request_any_family(std::uint32_t sequence) {
  inet_diag_req request{};
  request.idiag_family = AF_UNSPEC;
  request.idiag_ext = kInfoExtension;
  request.idiag_states = kWantedStates;
  return message_bytes(TCPDIAG_GETSOCK, NLM_F_REQUEST | NLM_F_DUMP, sequence, request);
}

std::vector<std::byte> lookup_request(const TcpSocket& socket, std::uint32_t sequence) {
  inet_diag_req_v2 request{};
  request.sdiag_family = socket.local.family;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_ext = kInfoExtension;
  // The socket may have changed state since it was last seen, so no state is filtered out, unlike
  // in the dumps.
  request.idiag_states = kAllStates;
  request.id.idiag_sport = to_network_order(socket.local.port);
  request.id.idiag_dport = to_network_order(socket.remote.port);
  std::memcpy(request.id.idiag_src, socket.local.address.data(), socket.local.address.size());
  std::memcpy(request.id.idiag_dst, socket.remote.address.data(), socket.remote.address.size());
  request.id.idiag_if = socket.interface;
  request.id.idiag_cookie[0] = static_cast<__u32>(socket.cookie);
  request.id.idiag_cookie[1] = static_cast<__u32>(socket.cookie >> 32);
  // Without NLM_F_DUMP the kernel looks up the one socket described by the id instead of listing
  // all that match.
  return message_bytes(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, sequence, request);
}

namespace {

// Reads the messages of one datagram: those of the request `sequence`, or with no
// sequence the kernel's own announcements.
Result<DumpProgress> read_messages(std::span<const std::byte> datagram,
                                   std::optional<std::uint32_t> sequence,
                                   std::vector<TcpSocket>& out) {
  std::size_t offset = 0;
  while (offset + sizeof(nlmsghdr) <= datagram.size()) {
    const auto header = read_at<nlmsghdr>(datagram, offset);
    // This must come before the subspan: a length below the header size would wrap the payload
    // size around, and a length of 0 would never advance.
    if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > datagram.size()) {
      return Error{"malformed netlink message"};
    }
    const auto payload = datagram.subspan(offset + align4(sizeof(nlmsghdr)),
                                          header.nlmsg_len - align4(sizeof(nlmsghdr)));
    // Advancing here, before the first `continue`, lets skipped messages move the loop on too.
    offset += align4(header.nlmsg_len);
    // This also passes over another request's NLMSG_DONE or error, so a late answer can't end or
    // fail the current dump.
    if (sequence && header.nlmsg_seq != *sequence) continue;

    if (header.nlmsg_type == NLMSG_DONE) {
      // A dump that failed part-way ends with a negative error number here.
      if (payload.size() >= sizeof(int)) {
        if (const int code = read_at<int>(payload, 0); code < 0)
          return Error::from_errno({}, -code);
      }
      return DumpProgress::kDone;
    }
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (payload.size() < sizeof(int)) return Error{"malformed netlink message"};
      const int code = read_at<int>(payload, 0);
      // An acknowledgement (error 0) is not an answer to a dump request.
      if (code == 0) continue;
      // The kernel sends negated errno values: -1 becomes 1, EPERM.
      return Error::from_errno({}, -code);
    }
    // Answers carry the type of their request, the older one included.
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY && header.nlmsg_type != TCPDIAG_GETSOCK) continue;
    auto socket = read_socket(payload);
    if (!socket) return socket.error_value();
    out.push_back(socket.value());
  }
  // Fewer bytes than a header are left over, so the datagram was cut off. An empty datagram passes
  // and gives kMore.
  if (offset < datagram.size()) return Error{"malformed netlink message"};
  return DumpProgress::kMore;
}

}  // namespace

// On kMore the caller goes on with the next datagram, passing the same sequence and vector; kDone
// means that the kernel has finished the list.
Result<DumpProgress> read_dump(std::span<const std::byte> datagram, std::uint32_t sequence,
                               std::vector<TcpSocket>& out) {
  return read_messages(datagram, sequence, out);
}

Result<void> read_destroyed(std::span<const std::byte> datagram, std::vector<TcpSocket>& out) {
  // Announcements answer no request, so there is no sequence to match, and the progress value is
  // dropped because they have no final message.
  auto read = read_messages(datagram, std::nullopt, out);
  if (!read) return read.error_value();
  return {};
}

// Sequence numbers are not compared here, so the count covers every lookup answer in the datagram,
// whichever request it belongs to.
Result<std::size_t> read_lookup_answers(std::span<const std::byte> datagram,
                                        std::vector<TcpSocket>& out) {
  std::size_t answers = 0;
  std::size_t offset = 0;
  while (offset + sizeof(nlmsghdr) <= datagram.size()) {
    const auto header = read_at<nlmsghdr>(datagram, offset);
    if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > datagram.size()) {
      return Error{"malformed netlink message"};
    }
    const auto payload = datagram.subspan(offset + align4(sizeof(nlmsghdr)),
                                          header.nlmsg_len - align4(sizeof(nlmsghdr)));
    offset += align4(header.nlmsg_len);
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (payload.size() < sizeof(int)) return Error{"malformed netlink message"};
      const int code = read_at<int>(payload, 0);
      // ENOENT: no socket has those addresses any more; ESTALE: another one has.
      if (code != -ENOENT && code != -ESTALE) return Error::from_errno({}, -code);
      // A vanished socket is counted but not appended: three answers of which one is ENOENT return
      // 3 and add two sockets.
      ++answers;
    } else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      auto socket = read_socket(payload);
      if (!socket) return socket.error_value();
      out.push_back(socket.value());
      ++answers;
    }
  }
  if (offset < datagram.size()) return Error{"malformed netlink message"};
  return answers;
}

}  // namespace panelora::traffic
