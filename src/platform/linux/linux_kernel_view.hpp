#pragma once
// The Linux system calls behind KernelView: /proc for processes and their socket
// inodes, a NETLINK_SOCK_DIAG socket for TCP counters. Needs no privileges: a
// process may read its own and its children's /proc entries, and the kernel
// answers socket dumps to anyone.
#include "platform/posix/fd.hpp"
#include "traffic/kernel_sampler.hpp"

namespace panelora::traffic {

class LinuxKernelView final : public KernelView {
 public:
  LinuxKernelView() = default;
  LinuxKernelView(const LinuxKernelView&) = delete;
  LinuxKernelView& operator=(const LinuxKernelView&) = delete;

  Result<std::vector<ProcessLink>> descendants(long root) override;
  std::string process_name(long pid) override;
  Result<std::vector<std::uint64_t>> socket_inodes(long pid) override;
  Result<std::vector<TcpSocket>> tcp_sockets() override;
  Result<std::vector<TcpSocket>> lookup_tcp_sockets(const std::vector<TcpSocket>& known) override;
  Result<std::vector<TcpSocket>> destroyed_tcp_sockets() override;

 private:
  // Every process with its parent, for kernels without /proc/<pid>/task/<tid>/children.
  Result<std::vector<ProcessLink>> all_processes();

  std::uint32_t sequence_ = 0;
  bool children_files_ = true;
  bool any_family_dump_ = true;  // until the kernel refuses the older request
  // Subscribed to the kernel's announcements of destroyed TCP sockets; kept
  // open between samples so that none is missed.
  Fd destroyed_;
};

}  // namespace panelora::traffic
