import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BRIDGE_MARK, INVOKE_EVENT, REPLY_EVENT, invokeCommand, type InvokeRequest } from "./bridge";

// A relay that answers from a table, the way the native relay answers the page.
function installRelay(answer: (request: InvokeRequest) => { ok: boolean; value?: unknown; error?: string } | null) {
  const seen: InvokeRequest[] = [];
  const listener = (event: Event) => {
    const request = JSON.parse((event as CustomEvent<string>).detail) as InvokeRequest;
    seen.push(request);
    const reply = answer(request);
    if (reply === null) return;
    queueMicrotask(() =>
      window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id: request.id, ...reply }) })),
    );
  };
  window.addEventListener(INVOKE_EVENT, listener);
  document.documentElement.setAttribute(BRIDGE_MARK, "1");
  return { seen, remove: () => window.removeEventListener(INVOKE_EVENT, listener) };
}

describe("invokeCommand", () => {
  let relay: ReturnType<typeof installRelay>;
  beforeEach(() => {
    relay = installRelay((request) => {
      if (request.command === "get_all_network_stats") return { ok: true, value: [] };
      if (request.command === "slow") return null;
      return { ok: false, error: `Command ${request.command} not found` };
    });
  });
  afterEach(() => {
    relay.remove();
    document.documentElement.removeAttribute(BRIDGE_MARK);
  });

  it("sends an empty arguments object by default and resolves with the value", async () => {
    await expect(invokeCommand("get_all_network_stats")).resolves.toEqual([]);
    expect(relay.seen[0]).toEqual({ id: relay.seen[0].id, command: "get_all_network_stats", args: {} });
  });

  it("rejects with the shell's error text, not an Error object", async () => {
    await expect(invokeCommand("GET_ALL_NETWORK_STATS")).rejects.toBe("Command GET_ALL_NETWORK_STATS not found");
  });

  it("matches replies to calls by id when answers come out of order", async () => {
    const slow = invokeCommand("slow");
    const fast = invokeCommand("get_all_network_stats");
    await expect(fast).resolves.toEqual([]);
    const slowId = relay.seen[0].id;
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id: slowId, ok: true, value: "late" }) }));
    await expect(slow).resolves.toBe("late");
  });

  it("ignores replies that are not JSON text or name no pending call", async () => {
    const call = invokeCommand("slow");
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: { id: relay.seen[0].id, ok: true } }));
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: "{not json" }));
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id: 999999, ok: true, value: 1 }) }));
    window.dispatchEvent(
      new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id: relay.seen[0].id, ok: true, value: "ok" }) }),
    );
    await expect(call).resolves.toBe("ok");
  });
});

describe("invokeCommand without a shell", () => {
  it("rejects at once when no relay marked the page", async () => {
    document.documentElement.removeAttribute(BRIDGE_MARK);
    await expect(invokeCommand("get_all_network_stats")).rejects.toBe("Command bridge unavailable");
  });
});
