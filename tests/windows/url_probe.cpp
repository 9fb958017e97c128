// Stands in for the user's handler of a URL scheme in the opener's test: writes the
// URL it was given (its second argument) to the file named by its first.
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/windows/wide.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  std::ofstream out(argv[1]);
  out << panelora::platform::windows::to_utf8(argv[2]) << '\n';
  return out ? 0 : 1;
}
