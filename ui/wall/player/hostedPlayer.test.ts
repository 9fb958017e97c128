import { afterEach, describe, expect, it, vi } from "vitest";
import { answerMessage, eventMessage, proofMessage } from "../../lib/playerProtocol";
import { PLAYER_HOST_ORIGIN } from "../../lib/settings";
import {
  HANDSHAKE_TIMEOUT_MS,
  HostedPlayer,
  MAX_PENDING_QUERIES,
  PLAYER_PORT_TAKEN,
  PLAYER_REFUSED,
  QUERY_TIMEOUT_MS,
  replaceTicketSource,
} from "./hostedPlayer";
import { FakeHost, TEST_TICKET } from "./testing/fakePlayerHost";

function setup() {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const player = new HostedPlayer(container, "alpha");
  const host = new FakeHost(player.frame);
  return { player, host };
}

/** A frame whose document has not loaded yet, with what the page tells about it. */
function unloaded() {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const player = new HostedPlayer(container, "alpha");
  const host = new FakeHost(player.frame, { loaded: false });
  const refusals: string[] = [];
  player.onRefused((reason) => refusals.push(reason));
  const ready = vi.fn();
  player.on("ready", ready);
  return { player, host, refusals, ready };
}

describe("HostedPlayer's handshake", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows its frame and names the channel only once the document proves it is ours", async () => {
    const { player, host, refusals, ready } = unloaded();
    // The address names the ticket, never what the user watches.
    expect(player.frame.src).toBe(`${PLAYER_HOST_ORIGIN}/?nonce=${TEST_TICKET.nonce}`);
    expect(player.frame.src).not.toContain("alpha");
    expect(player.frame.style.visibility).toBe("hidden");
    // Before the proof nothing is asked or told, and the document's events are not heard.
    player.command({ name: "setMuted", muted: false });
    await expect(player.query("getMuted")).resolves.toBeNull();
    host.send(eventMessage("ready"));
    expect(ready).not.toHaveBeenCalled();
    expect(host.received).toEqual([]);

    host.load();
    expect(host.received).toEqual([{ type: "prove" }, { type: "play", channel: "alpha" }]);
    expect(player.frame.style.visibility).toBe("");
    host.send(eventMessage("ready"));
    expect(ready).toHaveBeenCalledTimes(1);
    expect(refusals).toEqual([]);
  });

  // Each: what the document in the frame does, after the page asked it to prove itself.
  it.each([
    ["answers with another proof", (host: FakeHost) => (host.proof = "0".repeat(32))],
    ["does not answer", (host: FakeHost) => (host.proof = null)],
    // Proofs from elsewhere: another frame's window, or the app's own origin.
    [
      "is spoken for by another window",
      (host: FakeHost) => {
        host.proof = null;
        host.send(proofMessage(TEST_TICKET.proof), PLAYER_HOST_ORIGIN, window);
        host.send(proofMessage(TEST_TICKET.proof), "http://localhost:1420");
      },
    ],
  ])("removes a frame whose document %s, and hears nothing more from it", (_, behave) => {
    vi.useFakeTimers();
    const { player, host, refusals, ready } = unloaded();
    behave(host);
    host.load();
    vi.advanceTimersByTime(HANDSHAKE_TIMEOUT_MS);
    expect(refusals).toEqual([PLAYER_REFUSED]);
    expect(player.frame.isConnected).toBe(false);
    // Too late now, even with the right proof.
    host.send(proofMessage(TEST_TICKET.proof));
    host.send(eventMessage("ready"));
    expect(ready).not.toHaveBeenCalled();
    expect(host.received.filter((m) => m.type !== "prove")).toEqual([]);
  });

  it("asks again after every load, and refuses a later document that cannot prove itself", async () => {
    vi.useFakeTimers();
    const { player, host, refusals } = unloaded();
    host.load();
    // The same document, loaded again as far as the frame can tell (a navigation the
    // shell cancelled): it proves itself again and stays.
    host.load();
    expect(player.frame.style.visibility).toBe("");
    expect(refusals).toEqual([]);
    // Now whatever answers on the port has no proof: our host page is served with its
    // proof only once.
    host.proof = null;
    host.answers = false;
    host.load();
    expect(player.frame.style.visibility).toBe("hidden");
    const sent = host.received.length;
    player.command({ name: "play" });
    await expect(player.query("getVolume")).resolves.toBeNull();
    expect(host.received).toHaveLength(sent);
    vi.advanceTimersByTime(HANDSHAKE_TIMEOUT_MS);
    expect(refusals).toEqual([PLAYER_REFUSED]);
    expect(player.frame.isConnected).toBe(false);
  });

  it("tells a reloading frame nothing until its new document has proved itself", async () => {
    const { player, host, refusals } = unloaded();
    host.load();
    const sent = host.received.length;
    // The page loads the frame's address again: the document that comes may be anyone's,
    // so until it proves itself nothing is told or asked, though the one before had.
    player.frame.src = player.frame.src; // eslint-disable-line no-self-assign -- loads the address again
    await Promise.resolve();
    const next = new FakeHost(player.frame, { loaded: false });
    player.command({ name: "setMuted", muted: false });
    await expect(player.query("getMuted")).resolves.toBeNull();
    expect(next.received).toEqual([]);
    expect(host.received).toHaveLength(sent);
    expect(player.frame.style.visibility).toBe("hidden");
    // Ours again: it proves itself on its load and is told its channel once more.
    next.load();
    expect(next.received).toEqual([{ type: "prove" }, { type: "play", channel: "alpha" }]);
    player.command({ name: "setMuted", muted: false });
    expect(next.commands).toEqual([{ name: "setMuted", muted: false }]);
    expect(refusals).toEqual([]);
  });

  it("frames nothing while the shell has no ticket to give", async () => {
    const restore = replaceTicketSource(() => Promise.reject(new Error("The player host's server is not running")));
    try {
      const container = document.createElement("div");
      document.body.appendChild(container);
      const player = new HostedPlayer(container, "alpha");
      const refused = new Promise((resolve) => player.onRefused(resolve));
      await expect(refused).resolves.toBe(PLAYER_PORT_TAKEN);
      expect(player.frame.getAttribute("src")).toBeNull();
      expect(container.querySelector("iframe")).toBeNull();
      // Told to a listener that comes later, too.
      const late = vi.fn();
      player.onRefused(late);
      expect(late).toHaveBeenCalledWith(PLAYER_PORT_TAKEN);
    } finally {
      restore();
    }
  });
});

describe("HostedPlayer", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("matches answers to questions by id, and reads each as its question's kind", async () => {
    const { player, host } = setup();
    host.answers = false;
    const muted = player.query("getMuted");
    const volume = player.query("getVolume");
    // Answered out of order, one with a value of the wrong kind, one for a question never asked.
    host.send(answerMessage(2, "loud"));
    host.send(answerMessage(99, true));
    host.send(answerMessage(1, false));
    await expect(muted).resolves.toBe(false);
    await expect(volume).resolves.toBeNull();
  });

  it("answers 'cannot tell' when the host is silent, too busy, or gone", async () => {
    vi.useFakeTimers();
    const { player, host } = setup();
    host.answers = false;
    const silent = player.query("getMuted");
    vi.advanceTimersByTime(QUERY_TIMEOUT_MS);
    await expect(silent).resolves.toBeNull();

    const flood = Array.from({ length: MAX_PENDING_QUERIES + 1 }, () => player.query("getMuted"));
    // The one past the limit is answered at once, without asking.
    await expect(flood[MAX_PENDING_QUERIES]).resolves.toBeNull();
    expect(host.received.filter((m) => m.type === "query")).toHaveLength(1 + MAX_PENDING_QUERIES);

    player.destroy();
    await expect(Promise.all(flood.slice(0, MAX_PENDING_QUERIES))).resolves.toEqual(Array(MAX_PENDING_QUERIES).fill(null));
    await expect(player.query("getMuted")).resolves.toBeNull();
  });

  it("stops hearing its host once destroyed", () => {
    const { player, host } = setup();
    const ready = vi.fn();
    player.on("ready", ready);
    host.send(eventMessage("ready"));
    expect(ready).toHaveBeenCalledTimes(1);
    player.destroy();
    host.send(eventMessage("ready"));
    expect(ready).toHaveBeenCalledTimes(1);
    expect(player.frame.isConnected).toBe(false);
  });
});
