// Two chats on one wall; Twitch revokes the first one's message subscription twice:
// once for a reason a new subscription mends (the chat comes back), once for a
// withdrawn authorisation (the chat says so). The second chat is watched throughout.
// params: { sim: the simulator's URL, channels: [{ login, display_name }] x 2 }
const sim = new SimControl(params.sim);
await signIn();
await sim.control("POST", "/control/chat/rate", { perSecond: 0 });
const world = await sim.world();
const [first, second] = params.channels;
const idOf = (channel) => world.channels.find((c) => c.login === channel.login).id;
await openWall(params.channels);
const list = (channel) => tileOf(channel.login)?.querySelector("[data-testid=chat-list]");
for (const channel of params.channels)
  await waitFor(() => list(channel)?.textContent.includes("Waiting for messages..."), 60_000, `${channel.login}'s chat`);

const rowText = (channel, id) => list(channel)?.querySelector(`[data-message-id="${id}"]`)?.textContent ?? null;
/** Says `text` in the channel once the service holds a subscription that reaches the page; answers the message id. */
async function sayHeard(channel, text) {
  const sent = await until(async () => {
    const answer = await sim.control("POST", "/control/chat/send", { login: channel.login, text });
    return answer.delivered > 0 ? answer : null;
  }, 30_000);
  if (!sent) throw new Error(`no subscription for ${channel.login} reached the page`);
  await waitFor(() => rowText(channel, sent.message_id), 20_000, `"${text}" in ${channel.login}'s chat`);
  return sent.message_id;
}
const chatPosts = async (channel) =>
  (await sim.control("GET", "/control/log?path=/helix/eventsub/subscriptions")).filter(
    (e) =>
      e.method === "POST" && e.body?.type === "channel.chat.message" && e.body?.condition?.broadcaster_user_id === idOf(channel),
  ).length;

await sayHeard(first, "first before");
await sayHeard(second, "second before");
const secondPostsBefore = await chatPosts(second);

await sim.control("POST", "/control/eventsub/revoke", {
  login: first.login,
  type: "channel.chat.message",
  status: "moderator_removed",
});
await waitFor(async () => (await chatPosts(first)) >= 2, 20_000, "the first chat to be subscribed again");
await sayHeard(first, "first after resubscribing");

await sim.control("POST", "/control/eventsub/revoke", {
  login: first.login,
  type: "channel.chat.message",
  status: "authorization_revoked",
});
const notice = await waitFor(() => list(first)?.querySelector('[data-notice="connection"]'), 20_000, "the first chat's notice");
const unheard = await sim.control("POST", "/control/chat/send", { login: first.login, text: "first after the notice" });
await sayHeard(second, "second after both");

return {
  notice: notice.textContent,
  unheardDelivered: unheard.delivered,
  unheardShown: rowText(first, unheard.message_id) !== null,
  firstPosts: await chatPosts(first),
  secondPosts: (await chatPosts(second)) - secondPostsBefore,
  secondNotices: list(second).querySelectorAll("[data-notice]").length,
  secondText: list(second).textContent,
  status: [...document.querySelectorAll('[data-testid="chat-status"], [role="alert"]')].map((e) => e.textContent),
};
