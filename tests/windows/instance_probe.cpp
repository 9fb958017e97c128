// The second program of the single-instance tests: claims the instance named by its
// first argument and hands the rest to the running one. Exits 0 when it handed them
// over, 3 when it found itself first, 1 on an error.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/windows/single_instance.hpp"
#include "platform/windows/wide.hpp"

int wmain(int argc, wchar_t** argv) {
  using panelora::platform::windows::to_utf8;
  if (argc < 2) return 2;
  std::vector<std::string> arguments;
  for (int i = 2; i < argc; ++i) arguments.push_back(to_utf8(argv[i]));
  panelora::platform::windows::SingleInstance instance(to_utf8(argv[1]));
  const auto claimed = instance.claim(arguments, [](std::vector<std::string>) {});
  if (!claimed) {
    std::cerr << claimed.error() << '\n';
    return 1;
  }
  return claimed.value() ? 3 : 0;
}
