// Channels named on the command line go onto the wall after sign-in; channels a later
// start hands over are added to the same wall up to nine tiles, and the page says
// which did not fit and which do not exist.
// A third start's shared wall replaces the wall once the user agrees; the wall copies
// back to the same text.
// params: { first: [logins on the first start's command line], unknown, full: display name
//   that cannot fit, shared: { channels, audible } of the third start's wall }
// Every notice shown, since a later one may take the place of an earlier one quickly.
const notices = [];
setInterval(() => {
  for (const element of document.querySelectorAll('[role="status"]')) {
    const text = element.textContent;
    if (text && !notices.includes(text)) notices.push(text);
  }
}, 50);
const noticeWith = (part) => notices.find((text) => text.includes(part));
await signIn();
await waitFor(() => gridOrder().length === params.first.length, 60_000, "the command line's channels on the wall");
const firstOrder = gridOrder();
const firstNotice = await waitFor(() => noticeWith(params.unknown), 30_000, "the unknown channel named");
await waitFor(() => gridOrder().length === 9, 120_000, "the handed-over channels on the wall");
const lastNotice = await waitFor(() => noticeWith(params.full), 30_000, "the channel that did not fit named");
const order = gridOrder();

const replace = await waitFor(() => button("Replace wall"), 120_000, "the question about the shared wall");
const question = document.querySelector('[role="dialog"]').textContent;
replace.click();
// In focus the audible tile is shown first, so the order is read back from the copied text.
const shared = [...params.shared.channels].sort().join();
await waitFor(() => gridOrder().sort().join() === shared, 60_000, "the shared wall");
const sharedActive = activeLogin();

document.querySelector('button[aria-label="Menu"]').click();
(await waitFor(() => document.querySelector('[data-testid="menu-item-copy-wall"]'), 10_000, "Copy wall…")).click();
const copied = (await waitFor(() => document.querySelector('input[aria-label="Wall text"]'), 10_000, "the wall's text")).value;
return { firstOrder, firstNotice, order, lastNotice, question, sharedActive, copied };
