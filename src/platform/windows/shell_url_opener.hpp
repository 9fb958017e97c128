#pragma once
// Hands URLs to the user's default handler for their scheme through ShellExecuteW.
// ShellExecuteW also starts programs and opens files, so the opener checks the URL
// against the same scope the Linux opener's callers use (bridge/opener_scope.hpp),
// once more, right before the call.
#include <functional>
#include <string>

#include "bridge/url_opener.hpp"

namespace panelora::platform::windows {

class ShellUrlOpener final : public bridge::UrlOpener {
 public:
  // What runs the hand-over: ShellExecuteW unless a test puts in its own. Answers
  // ShellExecuteW's value (above 32 on success).
  using Shell = std::function<std::intptr_t(const std::wstring& url)>;

  ShellUrlOpener();
  explicit ShellUrlOpener(Shell shell) : shell_(std::move(shell)) {}

  Result<void> open(const std::string& url) override;

 private:
  Shell shell_;
};

}  // namespace panelora::platform::windows
