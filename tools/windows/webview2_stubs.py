#!/usr/bin/env python3
"""Writes stand-ins of WebView2's COM interfaces for the host's tests, from the
SDK's own header: for each interface named, a class `Stub<Interface>` that
implements every method of it and of the interfaces it extends with E_NOTIMPL, and
IUnknown with a reference count that never frees (the tests' objects live on the
stack). A test derives from a stub and overrides what it looks at, so the doubles
always match the header the program is compiled against.

    webview2_stubs.py <WebView2.h> <out.h> <Interface>...
"""
import re
import sys

HEAD = re.compile(r"^    (\w+) : public (\w+)\n    \{\n    public:\n(.*?)^    \};", re.M | re.S)
METHOD = re.compile(r"virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\((.*?)\)\s*=\s*0;",
                    re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interfaces(text):
    found = {}
    for name, base, body in HEAD.findall(text):
        methods = []
        for method, params in METHOD.findall(body):
            params = " ".join(COMMENT.sub("", params).split())
            methods.append((method, params))
        found[name] = (base, methods)
    return found


def stub(name, table):
    chain = []
    current = name
    while current in table:
        base, methods = table[current]
        chain = methods + chain
        current = base
    if current != "IUnknown":
        raise SystemExit(f"{name} does not come down from IUnknown in the header")
    lines = [f"class Stub{name} : public {name} {{", " public:"]
    seen = set()
    for method, params in chain:
        if method in seen:
            continue
        seen.add(method)
        lines.append(f"  HRESULT STDMETHODCALLTYPE {method}({params}) override {{ return E_NOTIMPL; }}")
    lines += [
        "  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }",
        "  ULONG STDMETHODCALLTYPE Release() override { return --references; }",
        "  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {",
        f"    if (riid == __uuidof({name}) || riid == __uuidof(IUnknown)) {{",
        f"      *object = static_cast<{name}*>(this);",
        "      AddRef();",
        "      return S_OK;",
        "    }",
        "    *object = nullptr;",
        "    return E_NOINTERFACE;",
        "  }",
        "  ULONG references = 1;",
        "};",
        "",
    ]
    return "\n".join(lines)


def main():
    header, out, *names = sys.argv[1:]
    with open(header, encoding="utf-8") as f:
        table = interfaces(f.read())
    missing = [n for n in names if n not in table]
    if missing:
        raise SystemExit(f"not in {header}: {', '.join(missing)}")
    parts = ["// Generated from the WebView2 SDK's header by tools/windows/webview2_stubs.py.",
             "#pragma once",
             "// Unused parameters are what a stand-in is made of.",
             "#pragma GCC system_header", ""]
    parts += [stub(name, table) for name in names]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
