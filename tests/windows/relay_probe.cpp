// Prints the relay script the Windows program adds to its documents, so that the
// relay's test (relay_check.mjs) runs exactly that text.
#include <iostream>

#include "bridge/scripts.hpp"

int main() {
  std::cout << panelora::bridge::webview2_relay_script("http://localhost:1420");
  return std::cout ? 0 : 1;
}
