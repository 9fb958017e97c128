#!/usr/bin/env python3
"""Writes __uuidof declarations for mingw-w64 from the WebView2 SDK's header.

The header gives each interface's id in MSVC's form (MIDL_INTERFACE("...")), which
mingw-w64's __uuidof does not read; it needs one __CRT_UUID_DECL per interface.

    webview2_uuids.py <WebView2.h> <out.h>
"""
import re
import sys

PATTERN = re.compile(r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*\n\s*(\w+)\s*:')


def declaration(guid: str, name: str) -> str:
    hex_digits = guid.replace("-", "")
    parts = [f"0x{hex_digits[0:8]}", f"0x{hex_digits[8:12]}", f"0x{hex_digits[12:16]}"]
    parts += [f"0x{hex_digits[i:i + 2]}" for i in range(16, 32, 2)]
    return f"__CRT_UUID_DECL({name}, {', '.join(parts)})"


def main() -> None:
    header, out = sys.argv[1:]
    with open(header, encoding="utf-8") as f:
        text = f.read()
    found = PATTERN.findall(text)
    if not found:
        raise SystemExit(f"no interface ids in {header}")
    lines = ["// Generated from the WebView2 SDK's header by tools/windows/webview2_uuids.py.",
             "#pragma once"]
    lines += [declaration(guid, name) for guid, name in found]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
