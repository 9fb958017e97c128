// Channels named on the command line go onto the wall after sign-in; channels a later
// start hands over are added to the same wall up to nine tiles, and the page says
// which did not fit and which do not exist.
// params: { first: [logins on the first start's command line], unknown, full: display name that cannot fit }
const notice = () => document.querySelector('[role="status"]')?.textContent ?? "";
await signIn();
await waitFor(() => gridOrder().length === params.first.length, 60_000, "the command line's channels on the wall");
const firstOrder = gridOrder();
const firstNotice = await waitFor(() => notice().includes(params.unknown) && notice(), 30_000, "the unknown channel named");
await waitFor(() => gridOrder().length === 9, 120_000, "the handed-over channels on the wall");
const lastNotice = await waitFor(() => notice().includes(params.full) && notice(), 30_000, "the channel that did not fit named");
return { firstOrder, firstNotice, order: gridOrder(), lastNotice };
