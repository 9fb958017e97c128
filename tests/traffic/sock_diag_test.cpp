/*
 * Checks the socket diagnostics code against hand-built netlink bytes, with no netlink socket
 * opened here. Datagram appends messages to one buffer and returns itself from each builder, so a
 * test chains the messages of one receive and hands bytes() to a reader. The readers append the
 * sockets they find to a vector owned by the test, which is why a test that reads twice either
 * clears it or looks at the next index. Requests go the other way: their bytes are copied back
 * into the kernel's structs and compared field by field.
 */
#include "platform/linux/sock_diag.hpp"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace panelora::traffic {
namespace {

// The sequence number read_dump is told to expect. A message under another number, such as 99
// below, belongs to another request and is skipped.
constexpr std::uint32_t kSeq = 7;

// Builds a datagram the way the kernel lays it out.
class Datagram {
 public:
  // Appends one inet_diag_msg followed by a single INET_DIAG_INFO attribute. info_length must not
  // exceed sizeof(tcp_info), because that many bytes are copied out of a local struct; a smaller
  // value imitates a kernel whose tcp_info ends earlier.
  Datagram& socket(std::uint32_t seq, std::uint32_t inode, std::uint64_t received,
                   std::uint64_t acked, std::size_t info_length = sizeof(tcp_info),
                   std::uint16_t type = SOCK_DIAG_BY_FAMILY) {
    inet_diag_msg message{};
    message.idiag_family = AF_INET;
    message.idiag_state = 1;
    message.id.idiag_sport = htons(40000);
    message.id.idiag_dport = htons(17420);
    message.id.idiag_src[0] = htonl(0x7F000001);
    message.id.idiag_dst[0] = htonl(0x7F000001);
    // The low half of the cookie comes first: 0x55 shifted left by 32 bits plus 0x11223344 gives
    // the 0x5511223344 the readers must report.
    message.id.idiag_cookie[0] = 0x11223344;
    message.id.idiag_cookie[1] = 0x55;
    message.idiag_inode = inode;
    tcp_info info{};
    info.tcpi_bytes_received = received;
    info.tcpi_bytes_acked = acked;

    std::vector<std::byte> payload(sizeof(message));
    std::memcpy(payload.data(), &message, sizeof(message));
    rtattr attribute{};
    attribute.rta_type = INET_DIAG_INFO;
    // The attribute's length counts its own 4-byte header plus the data, but not the padding
    // behind it.
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(info_length));
    append(payload, &attribute, sizeof(attribute));
    // Copies just the leading info_length bytes, so a short length drops the later fields while
    // rta_len still agrees with the data.
    append(payload, &info, info_length);
    // Pads before add() measures the payload, so here nlmsg_len includes the padding.
    payload.resize(NLMSG_ALIGN(payload.size()));
    return add(type, seq, payload);
  }

  // The payload of NLMSG_DONE is the dump's status: 0 for a complete dump, a negative errno for
  // one that failed on the way.
  Datagram& done(std::uint32_t seq, int code = 0) {
    std::vector<std::byte> payload(sizeof(int));
    std::memcpy(payload.data(), &code, sizeof(int));
    return add(NLMSG_DONE, seq, payload);
  }

  // The code is a negative errno, as the kernel sends it. The echoed request header inside
  // nlmsgerr stays zero.
  Datagram& error(std::uint32_t seq, int code) {
    nlmsgerr error{};
    error.error = code;
    std::vector<std::byte> payload(sizeof(error));
    std::memcpy(payload.data(), &error, sizeof(error));
    return add(NLMSG_ERROR, seq, payload);
  }

  // A zero-filled payload under a correct header, so that its length is the one thing wrong with
  // it.
  Datagram& raw(std::uint16_t type, std::uint32_t seq, std::size_t payload_length) {
    return add(type, seq, std::vector<std::byte>(payload_length));
  }

  // Shortens the buffer but leaves the last nlmsg_len as it was, so that header promises more
  // bytes than follow. The count must not exceed the buffer's size, or the subtraction wraps
  // around.
  Datagram& cut(std::size_t bytes) {
    bytes_.resize(bytes_.size() - bytes);
    return *this;
  }

  // The span points into bytes_. Passing it on from a temporary Datagram works because the
  // temporary lives until the end of the full expression, so the span must not be stored.
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  static void append(std::vector<std::byte>& out, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::byte*>(data);
    out.insert(out.end(), p, p + length);
  }

  // nlmsg_len is the header plus the payload before the final alignment. The buffer is then padded
  // to a multiple of 4, where a reader looks for the next header.
  Datagram& add(std::uint16_t type, std::uint32_t seq, const std::vector<std::byte>& payload) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_seq = seq;
    append(bytes_, &header, sizeof(header));
    append(bytes_, payload.data(), payload.size());
    bytes_.resize(NLMSG_ALIGN(bytes_.size()));
    return *this;
  }

  std::vector<std::byte> bytes_;
};

TEST(SockDiag, TheRequestAsksForEveryHeldTcpSocketWithItsInfo) {
  const auto bytes = dump_request(AF_INET6, 42);
  ASSERT_EQ(bytes.size(), sizeof(nlmsghdr) + sizeof(inet_diag_req_v2));
  nlmsghdr header;
  inet_diag_req_v2 request;
  // The structs are copied out, since a byte buffer promises neither their alignment nor objects
  // of their type.
  std::memcpy(&header, bytes.data(), sizeof(header));
  std::memcpy(&request, bytes.data() + sizeof(header), sizeof(request));
  EXPECT_EQ(header.nlmsg_len, bytes.size());
  EXPECT_EQ(header.nlmsg_type, SOCK_DIAG_BY_FAMILY);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(header.nlmsg_seq, 42u);
  EXPECT_EQ(request.sdiag_family, AF_INET6);
  EXPECT_EQ(request.sdiag_protocol, IPPROTO_TCP);
  // Extension n is asked for with bit n - 1. INET_DIAG_INFO is 2, so the expected mask is 2.
  EXPECT_EQ(request.idiag_ext, 1 << (INET_DIAG_INFO - 1));
  // Established and listening sockets are asked for; TIME_WAIT and SYN_RECV are not.
  EXPECT_TRUE(request.idiag_states & (1u << 1));
  // Bits are numbered by TCP state: 1 is established, 10 listening, 6 TIME_WAIT and 3 SYN_RECV.
  EXPECT_TRUE(request.idiag_states & (1u << 10));
  EXPECT_FALSE(request.idiag_states & (1u << 6));
  EXPECT_FALSE(request.idiag_states & (1u << 3));
}

TEST(SockDiag, TheOtherRequestsAskForBothFamiliesOrForOneKnownSocket) {
  const auto any = dump_request_any_family(5);
  nlmsghdr header;
  inet_diag_req old_request;
  ASSERT_EQ(any.size(), sizeof(header) + sizeof(old_request));
  std::memcpy(&header, any.data(), sizeof(header));
  std::memcpy(&old_request, any.data() + sizeof(header), sizeof(old_request));
  EXPECT_EQ(header.nlmsg_type, TCPDIAG_GETSOCK);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(old_request.idiag_family, AF_UNSPEC);
  EXPECT_EQ(old_request.idiag_ext, 1 << (INET_DIAG_INFO - 1));

  // A lookup names the socket as the kernel reported it, in network byte order.
  std::vector<TcpSocket> found;
  // The socket comes from read_dump rather than being filled in by hand, so the test covers the
  // whole way from a kernel message to a lookup for the same socket.
  ASSERT_TRUE(read_dump(Datagram().socket(kSeq, 11, 1, 1).bytes(), kSeq, found).ok());
  const auto lookup = lookup_request(found.at(0), 9);
  inet_diag_req_v2 request;
  ASSERT_EQ(lookup.size(), sizeof(header) + sizeof(request));
  std::memcpy(&header, lookup.data(), sizeof(header));
  std::memcpy(&request, lookup.data() + sizeof(header), sizeof(request));
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST) << "a lookup is not a dump";
  EXPECT_EQ(header.nlmsg_seq, 9u);
  EXPECT_EQ(request.sdiag_family, AF_INET);
  EXPECT_EQ(request.id.idiag_sport, htons(40000));
  EXPECT_EQ(request.id.idiag_dport, htons(17420));
  EXPECT_EQ(request.id.idiag_src[0], htonl(0x7F000001));
  // The 64-bit cookie has to split into the same two halves it was joined from, as the kernel
  // compares it with the socket's own.
  EXPECT_EQ(request.id.idiag_cookie[0], 0x11223344u);
  EXPECT_EQ(request.id.idiag_cookie[1], 0x55u);
}

TEST(SockDiag, ReadsLookupAnswersAndDumpsInTheOlderFormat) {
  // Each lookup is answered by the socket or by the news that it has gone.
  std::vector<TcpSocket> out;
  // No expected sequence number is passed, since the answers belong to separate lookups. The
  // result counts answers, not sockets: one socket and two that have gone make 3, with one entry
  // in out.
  auto answers = read_lookup_answers(
      Datagram().socket(1, 11, 10, 1).error(2, -ENOENT).error(3, -ESTALE).bytes(), out);
  ASSERT_TRUE(answers.ok()) << answers.error();
  EXPECT_EQ(answers.value(), 3u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].inode, 11u);
  // Other than ENOENT and ESTALE above, EPERM does not mean a vanished socket and fails the whole
  // call.
  auto refused = read_lookup_answers(Datagram().error(4, -EPERM).bytes(), out);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::strerror(EPERM));

  // Answers to the older request carry its type.
  out.clear();
  auto done = read_dump(
      Datagram().socket(kSeq, 12, 7, 7, sizeof(tcp_info), TCPDIAG_GETSOCK).done(kSeq).bytes(), kSeq,
      out);
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes_received, 7u);
}

TEST(SockDiag, ReadsSocketsUntilTheDumpIsDone) {
  std::vector<TcpSocket> out;
  // Without an NLMSG_DONE the result is kMore, which tells the caller to receive again.
  auto more =
      read_dump(Datagram().socket(kSeq, 11, 5000, 300).socket(99, 12, 1, 1).bytes(), kSeq, out);
  ASSERT_TRUE(more.ok()) << more.error();
  EXPECT_EQ(more.value(), DumpProgress::kMore);
  ASSERT_EQ(out.size(), 1u) << "a message of another request was taken";
  EXPECT_EQ(out[0].inode, 11u);
  EXPECT_EQ(out[0].cookie, 0x5511223344u);
  EXPECT_EQ(out[0].bytes_received, 5000u);
  EXPECT_EQ(out[0].bytes_acked, 300u);
  EXPECT_EQ(out[0].local.port, 40000);
  EXPECT_EQ(out[0].remote.port, 17420);
  EXPECT_EQ(out[0].local.address[0], 127);
  EXPECT_EQ(out[0].local.address[3], 1);

  // An older kernel's shorter tcp_info: the counters it lacks read 0.
  const std::size_t before_acked = offsetof(tcp_info, tcpi_bytes_acked);
  // tcpi_bytes_acked lies before tcpi_bytes_received in tcp_info, so cutting the struct there
  // removes both counters, although the builder had set them to 5000 and 300.
  auto done =
      read_dump(Datagram().socket(kSeq, 13, 5000, 300, before_acked).done(kSeq).bytes(), kSeq, out);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value(), DumpProgress::kDone);
  // The vector was not cleared, so the second read adds to the socket of the first.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].inode, 13u);
  EXPECT_EQ(out[1].bytes_received, 0u);
  EXPECT_EQ(out[1].bytes_acked, 0u);
}

TEST(SockDiag, ReadsTheAnnouncementsOfDestroyedSockets) {
  // Announcements carry no request's sequence number.
  std::vector<TcpSocket> out;
  // Both messages carry the same fixed cookie and still give two entries: the reader does not
  // merge duplicates.
  auto read = read_destroyed(Datagram().socket(0, 0, 900, 80).socket(0, 0, 5, 1).bytes(), out);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].cookie, 0x5511223344u);
  EXPECT_EQ(out[0].bytes_received, 900u);
  EXPECT_EQ(out[1].bytes_acked, 1u);
  EXPECT_FALSE(read_destroyed(Datagram().socket(0, 0, 1, 1).cut(8).bytes(), out).ok());
}

// A dump can fail after it has delivered sockets, and that failure arrives as the status inside
// NLMSG_DONE instead of as an NLMSG_ERROR. The codes are sent negative, while the expected texts
// come from the positive errno.
TEST(SockDiag, KernelErrorsAndBrokenMessagesAreErrors) {
  const struct {
    const char* name;
    Datagram datagram;
    std::string error;
  } cases[] = {
      {"refused", Datagram().error(kSeq, -EPERM), std::strerror(EPERM)},
      {"no diagnostics for the family", Datagram().error(kSeq, -ENOENT), std::strerror(ENOENT)},
      {"a dump that failed part-way", Datagram().socket(kSeq, 1, 1, 1).done(kSeq, -EINTR),
       std::strerror(EINTR)},
      {"cut inside a message", Datagram().socket(kSeq, 1, 1, 1).cut(8),
       "malformed netlink message"},
      {"a socket message too short", Datagram().raw(SOCK_DIAG_BY_FAMILY, kSeq, 8),
       "malformed netlink message"},
  };
  for (const auto& c : cases) {
    std::vector<TcpSocket> out;
    auto result = read_dump(c.datagram.bytes(), kSeq, out);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace panelora::traffic
