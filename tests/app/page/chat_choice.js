// A second start: which community emote services the header's settings have switched on.
const gear = await waitFor(
  () => document.querySelector("button[aria-label='Chat settings']"),
  60_000,
  "the signed-in header on the second start",
);
gear.click();
const boxes = await waitFor(
  () => {
    const services = ["7TV emotes", "BetterTTV emotes", "FrankerFaceZ emotes"];
    const found = [...document.querySelectorAll("label")].filter((l) => services.includes(l.textContent.trim()));
    return found.length === 3 ? found : null;
  },
  10_000,
  "the three emote switches",
);
return Object.fromEntries(boxes.map((l) => [l.textContent.trim(), l.querySelector("input").checked]));
