// Messages no page of ours sends, dispatched as raw text the way any script in the
// page could: 100,000 nested arrays in 200 KB (which overflowed the shell's stack),
// and 600 KB. Then a wall load that finds a FIFO, which held the UI thread before.
const raw = (id, detail) =>
  new Promise((resolve) => {
    const onReply = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id !== id) return;
      window.removeEventListener("panelora:reply", onReply);
      resolve(reply);
    };
    window.addEventListener("panelora:reply", onReply);
    window.dispatchEvent(new CustomEvent("panelora:invoke", { detail }));
    setTimeout(() => resolve({ timeout: id }), 20000);
  });
const nested = await raw(
  7001,
  '{"id":7001,"command":"plugin:wall-store|save","args":{"user_id":"1","wall":' + "[".repeat(100000) + "]".repeat(100000) + "}}",
);
const large = await raw(7002, JSON.stringify({ id: 7002, command: "get_network_stats", args: { pad: "x".repeat(600 * 1024) } }));
const fifo = await call("plugin:wall-store|load", { user_id: "41000007" });
const after = await call("get_network_stats");
return { nested, large, fifo, alive: after.ok === true };
