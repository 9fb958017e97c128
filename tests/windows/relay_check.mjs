// Runs the Windows program's relay script (the text relay_probe.exe prints) in a
// stand-in of a WebView2 document and checks what it does there: the bridge mark,
// calls out through chrome.webview.postMessage, the host's replies back as
// "panelora:reply" events, link clicks handed to the opener, and nothing at all on
// another origin, in a frame, or without chrome.webview.
//
//   node [--test-reporter=junit --test-reporter-destination=<file>] \
//     tests/windows/relay_check.mjs <relay.js>
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import process from "node:process";
import test from "node:test";
import { URL } from "node:url";
import vm from "node:vm";

const script = readFileSync(process.argv[2], "utf8");

// One document: window, its events, <html>, location, and chrome.webview when `webview`.
function documentAt(origin, { top = true, webview = true } = {}) {
  const listeners = new Map();
  const on = (target) => (type, listener) => {
    const key = `${target}:${type}`;
    listeners.set(key, [...(listeners.get(key) ?? []), listener]);
  };
  const fire = (target, type, event) => (listeners.get(`${target}:${type}`) ?? []).forEach((l) => l(event));
  const posted = [];
  const replies = [];
  const attributes = new Map();
  class CustomEvent {
    constructor(type, init) {
      this.type = type;
      this.detail = init?.detail;
    }
  }
  class Element {
    constructor(tag, attrs) {
      this.tag = tag;
      Object.assign(this, attrs);
    }
    closest(selector) {
      return selector.includes(this.tag) && this.href ? this : null;
    }
  }
  const window = {
    addEventListener: on("window"),
    dispatchEvent: (event) => {
      if (event.type === "panelora:reply") replies.push(event.detail);
      fire("window", event.type, event);
      return true;
    },
    location: { origin, href: `${origin}/` },
  };
  window.top = top ? window : {};
  if (webview) {
    window.chrome = {
      webview: {
        postMessage(text) {
          assert.equal(this, window.chrome.webview, "postMessage called on another object");
          posted.push(text);
        },
        addEventListener: on("webview"),
      },
    };
  }
  const document = {
    documentElement: { setAttribute: (name, value) => attributes.set(name, value) },
    addEventListener: on("document"),
  };
  const context = vm.createContext({ window, document, location: window.location, CustomEvent, Element, URL, JSON, String });
  Object.assign(context, { chrome: window.chrome });
  vm.runInContext(script, context);
  return { window, context, posted, replies, attributes, fire, Element };
}

test("the app's top document gets the mark and its calls go out as they are", () => {
  const doc = documentAt("http://localhost:1420");
  assert.ok(doc.attributes.has("data-panelora-bridge"));
  const call = JSON.stringify({ id: 7, command: "plugin:launch|take", args: {} });
  doc.fire("window", "panelora:invoke", { detail: call });
  assert.deepEqual(doc.posted, [call]);
});

test("calls that are not JSON text go nowhere", () => {
  const doc = documentAt("http://localhost:1420");
  doc.fire("window", "panelora:invoke", { detail: { id: 1 } });
  doc.fire("window", "panelora:invoke", { detail: "{not json" });
  assert.deepEqual(doc.posted, []);
});

test("the host's replies come back as panelora:reply events, text only", () => {
  const doc = documentAt("http://localhost:1420");
  const reply = JSON.stringify({ id: 7, ok: true, value: [] });
  doc.fire("webview", "message", { data: reply });
  doc.fire("webview", "message", { data: { id: 8 } });
  assert.deepEqual(doc.replies, [reply]);
});

test("a link to open elsewhere goes to the opener through the host", () => {
  const doc = documentAt("http://localhost:1420");
  let prevented = false;
  const link = new doc.Element("a", { href: "https://www.twitch.tv/somebody", target: "_blank" });
  doc.fire("window", "click", {
    defaultPrevented: false,
    button: 0,
    metaKey: false,
    altKey: false,
    ctrlKey: false,
    shiftKey: false,
    target: Object.setPrototypeOf(link, doc.context.Element.prototype),
    preventDefault: () => {
      prevented = true;
    },
  });
  assert.ok(prevented, "the click went on to navigate");
  assert.equal(doc.posted.length, 1);
  const sent = JSON.parse(doc.posted[0]);
  assert.equal(sent.command, "plugin:opener|open_url");
  assert.equal(sent.args.url, "https://www.twitch.tv/somebody");
  assert.ok(sent.id < 0, "a link's call must not take the page's ids");
});

for (const [name, origin, options] of [
  ["a player's frame", "http://localhost:1421", { top: false }],
  ["another origin", "https://evil.example", {}],
  ["the app's origin in a frame", "http://localhost:1420", { top: false }],
  ["a document without chrome.webview", "http://localhost:1420", { webview: false }],
]) {
  test(`${name} gets no relay`, () => {
    const doc = documentAt(origin, options);
    assert.ok(!doc.attributes.has("data-panelora-bridge"));
    doc.fire("window", "panelora:invoke", { detail: JSON.stringify({ id: 1, command: "x", args: {} }) });
    doc.fire("webview", "message", { data: "{}" });
    assert.deepEqual(doc.posted, []);
    assert.deepEqual(doc.replies, []);
  });
}
