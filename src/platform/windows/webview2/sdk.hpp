#pragma once
// Every system header the WebView2 host uses, and the SDK's, included once and in
// this order: objbase.h defines `interface` as a macro for COM's declarations, which
// the core's headers use as a name. The macro is dropped once the last COM header is in.
#include <WebView2.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <webview2_uuids.h>
#include <windows.h>

#undef interface
