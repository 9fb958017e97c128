// What every script run in the real program's page (the test build's --test-eval)
// can use. The harness (tests/harness/program.py, bench/lib/program.ts) puts
// `const params = <JSON>;` and then this file in front of each script; the whole is
// the body of one async function, and what it returns comes back as JSON. A script
// that throws ends its run with a PANELORA-EVAL-ERROR line carrying the message.
//
// Everything here does what a person at the window does (press the buttons they see,
// type into the fields) or what the page itself does (the bridge's events), so a
// script exercises the page's own paths.

/* exported sleep, until, waitFor, button, call, setValue, shownSource, searchField, tiles, tileOf, playerSize, tileStat, gridOrder, activeLogin, signIn, addChannel, openWall, savedWall, watchIndicator, reportLayout, SimControl, liveChannels */

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** What `find` returns (or resolves to) once it is truthy, asked every 100 ms; null when `ms` run out first. */
async function until(find, ms = 30_000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = await find();
    if (found) return found;
    if (Date.now() >= end) return null;
    await sleep(100);
  }
}

/** `until`, but running out of time throws, naming what never came. */
async function waitFor(find, ms, what) {
  const found = await until(find, ms);
  if (!found) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
  return found;
}

/** The button whose whole text is `text`, if one is in the document. */
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);

/**
 * One command through the page's bridge, exactly as the page sends it: a
 * "panelora:invoke" event out, the "panelora:reply" event with the same id back, JSON
 * text both ways. A page without a bridge never answers: `{ timeout: command }` after
 * 10 s.
 */
function call(command, args = {}) {
  return new Promise((resolve) => {
    // Far above the page's own ids, so a reply to the page is never taken for this one.
    const id = 1e6 + Math.floor(Math.random() * 1e6);
    const onReply = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id !== id) return;
      window.removeEventListener("panelora:reply", onReply);
      clearTimeout(timer);
      resolve(reply);
    };
    const timer = setTimeout(() => {
      window.removeEventListener("panelora:reply", onReply);
      resolve({ timeout: command });
    }, 10_000);
    window.addEventListener("panelora:reply", onReply);
    window.dispatchEvent(new CustomEvent("panelora:invoke", { detail: JSON.stringify({ id, command, args }) }));
  });
}

/** Types `text` into a field React controls: its own value setter, then the input event React listens for. */
function setValue(input, text) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

// The address an image shows: rows give their images a srcset alone, so `src` is empty there.
const shownSource = (img) => (img ? img.currentSrc || img.getAttribute("src") : null);

const searchField = () => document.querySelector('input[aria-label="Search channels"]');
const tiles = () => [...document.querySelectorAll('[data-testid="stream-tile"]')];
const tileOf = (login) => tiles().find((t) => t.dataset.channel === login);
/** A tile's player box, whole CSS pixels: [width, height]. */
const playerSize = (tile) => {
  const box = tile.querySelector('[data-testid="player-box"]').getBoundingClientRect();
  return [Math.round(box.width), Math.round(box.height)];
};
/** One figure of a tile's Stats overlay as it reads, or "" while it is not shown. */
const tileStat = (tile, name) => tile.querySelector(`[data-stat="${name}"]`)?.textContent ?? "";

/** Logins in the order the wall shows them: row by row, left to right. */
const gridOrder = () =>
  tiles()
    .map((t) => ({ login: t.dataset.channel, box: t.getBoundingClientRect() }))
    .sort((a, b) => Math.round((a.box.top - b.box.top) / 20) || a.box.left - b.box.left)
    .map((t) => t.login);

/**
 * For pictures of the window: from the call on, each time the page's layout has
 * changed (a resize, another arrangement, chats hidden) and then held still for
 * LAYOUT_STILL_MS, one console line "PANELORA-LAYOUT <n> <width>x<height>", n counting
 * from 1, which the harness's wait_for_layout waits for. The layout is the window's
 * size and the boxes of the header, the tiles, their chat lists and the shared column;
 * longer than the wall's own settling (SIZE_SETTLE_MS, 500 ms) so that the chats'
 * move after a resize counts. Only scripts that take pictures call it: each check
 * measures the page.
 */
function reportLayout() {
  const LAYOUT_STILL_MS = 800;
  const CHECK_MS = 100;
  const layout = () =>
    [
      `${innerWidth}x${innerHeight}`,
      ...[...document.querySelectorAll('header, [data-testid="stream-tile"], [data-testid="chat-list"], aside')].map((el) => {
        const box = el.getBoundingClientRect();
        return `${Math.round(box.x)},${Math.round(box.y)},${Math.round(box.width)},${Math.round(box.height)}`;
      }),
    ].join(" ");
  let seen = layout();
  let since = Date.now();
  let reported = null;
  let count = 0;
  setInterval(() => {
    const now = layout();
    if (now !== seen) {
      seen = now;
      since = Date.now();
    } else if (now !== reported && Date.now() - since >= LAYOUT_STILL_MS) {
      reported = now;
      count += 1;
      console.log(`PANELORA-LAYOUT ${count} ${innerWidth}x${innerHeight}`);
    }
  }, CHECK_MS);
}

/** The login of the audible tile, or null. */
const activeLogin = () => tiles().find((t) => t.dataset.active === "true")?.dataset.channel ?? null;

/**
 * Signs in as a person does: the login button, then the code the simulator approves
 * by itself (started with --auto-approve). A page that restored its sign-in from the
 * keyring is left as it is. Throws when the sign-in never completes.
 */
async function signIn({ ms = 120_000 } = {}) {
  const first = await waitFor(() => button("Logout") || button("Login with Twitch"), 60_000, "the login button");
  if (first.textContent.trim() === "Logout") return { already: true, sawCode: false };
  first.click();
  const codeShown = () => document.body.textContent.includes("Enter this code on Twitch:");
  const next = await waitFor(() => (codeShown() ? "code" : button("Logout") ? "in" : null), 30_000, "the sign-in code");
  await waitFor(() => button("Logout"), ms, "the sign-in to complete");
  return { already: false, sawCode: next === "code" };
}

/** Adds a channel through the header's search: its login typed, its result row pressed; waits for its tile. */
async function addChannel(channel) {
  setValue(await waitFor(searchField, 10_000, "the search field"), channel.login);
  const row = await waitFor(
    () =>
      [...document.querySelectorAll('[data-testid="search-dropdown"] button')].find((b) =>
        [...b.querySelectorAll("img")].some((img) => img.alt === channel.display_name),
      ),
    60_000,
    `the search result for ${channel.login}`,
  );
  row.click();
  return waitFor(() => tileOf(channel.login), 30_000, `the tile of ${channel.login}`);
}

/** Adds the channels one after another, in order. */
async function openWall(channels) {
  for (const channel of channels) await addChannel(channel);
}

/** The wall saved for `userId` (through the wall store's own command) once `accept` takes it; null after `ms`. */
async function savedWall(userId, accept, ms = 20_000) {
  return until(async () => {
    const reply = await call("plugin:wall-store|load", { user_id: userId });
    if (!reply.ok || !reply.value) return null;
    const wall = JSON.parse(reply.value);
    return accept(wall) ? wall : null;
  }, ms);
}

/**
 * Follows the network indicator: `seen` gets every change of its rate (its text) or
 * its total (its tooltip) with the time it was seen, looked at every 50 ms until
 * `stop()`; `element()` is the indicator now.
 */
function watchIndicator() {
  const element = () => document.querySelector('[data-testid="network-indicator"]');
  const seen = [];
  const timer = setInterval(() => {
    const box = element();
    const last = seen[seen.length - 1];
    if (box && (!last || last.rate !== box.textContent || last.total !== box.title)) {
      seen.push({ t: Date.now(), rate: box.textContent, total: box.title });
    }
  }, 50);
  return { seen, element, stop: () => clearInterval(timer) };
}

/**
 * The simulator's control API from the page, with the same contract as
 * sim/src/controlClient.ts (which the page cannot import): a refused call throws with
 * its status and body, an empty answer is null.
 */
class SimControl {
  constructor(url) {
    this.url = url;
  }

  async control(method, path, body) {
    const response = await fetch(this.url + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
    return text === "" ? null : JSON.parse(text);
  }

  world() {
    return this.control("GET", "/control/world");
  }
}

/** The first `count` live channels of the simulator's world (`SimControl.world`); fewer is an error. */
function liveChannels(world, count) {
  const live = world.channels.filter((c) => c.is_live);
  if (live.length < count) throw new Error(`the simulator has only ${live.length} live channels`);
  return live.slice(0, count);
}
