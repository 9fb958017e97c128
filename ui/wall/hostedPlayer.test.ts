import { afterEach, describe, expect, it, vi } from "vitest";
import { answerMessage, eventMessage } from "../lib/playerProtocol";
import { HostedPlayer, MAX_PENDING_QUERIES, QUERY_TIMEOUT_MS } from "./hostedPlayer";
import { FakeHost } from "./testing/fakePlayerHost";

function setup() {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const player = new HostedPlayer(container, "alpha");
  const host = new FakeHost(player.frame);
  return { player, host };
}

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
    expect(vi.mocked(player.frame.contentWindow!.postMessage)).toHaveBeenCalledTimes(1 + MAX_PENDING_QUERIES);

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
