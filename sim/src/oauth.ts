// The OAuth host: device authorization grant, token refresh, token
// validation, and the activation page where a person approves a code.

import type { IncomingMessage, ServerResponse } from "node:http";
import { escapeHtml, readBody, send, sendEmpty, sendJson, sendOAuthError } from "./http";
import { CLIENT_ID_PATTERN, type DeviceCode, type SimState } from "./state";
import { issueTokens, liveAccessToken, newDeviceCode, newUserCode, tokenResponse } from "./tokens";

export type OAuthContext = { state: SimState; baseUrl: string };

const DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";

// Scopes the service knows. A misspelt scope is refused at the device request,
// as the real service does, so a typo in the page fails here and not only live.
// A word list, packed by hand for the formatter to leave alone.
// prettier-ignore
const KNOWN_SCOPES = new Set([
  "analytics:read:extensions", "analytics:read:games", "bits:read", "channel:bot", "channel:edit:commercial", "channel:manage:ads",
  "channel:manage:broadcast", "channel:manage:clips", "channel:manage:extensions", "channel:manage:guest_star", "channel:manage:moderators",
  "channel:manage:polls", "channel:manage:predictions", "channel:manage:raids", "channel:manage:redemptions", "channel:manage:schedule",
  "channel:manage:videos", "channel:manage:vips", "channel:moderate", "channel:read:ads", "channel:read:charity", "channel:read:editors",
  "channel:read:goals", "channel:read:guest_star", "channel:read:hype_train", "channel:read:polls", "channel:read:predictions",
  "channel:read:redemptions", "channel:read:stream_key", "channel:read:subscriptions", "channel:read:vips", "chat:edit", "chat:read",
  "clips:edit", "moderation:read", "moderator:manage:announcements", "moderator:manage:automod", "moderator:manage:automod_settings",
  "moderator:manage:banned_users", "moderator:manage:blocked_terms", "moderator:manage:chat_messages", "moderator:manage:chat_settings",
  "moderator:manage:shield_mode", "moderator:manage:shoutouts", "moderator:manage:unban_requests", "moderator:manage:warnings",
  "moderator:read:automod_settings", "moderator:read:blocked_terms", "moderator:read:chat_settings", "moderator:read:chatters",
  "moderator:read:followers", "moderator:read:guest_star", "moderator:read:moderators", "moderator:read:shield_mode",
  "moderator:read:shoutouts", "moderator:read:suspicious_users", "moderator:read:unban_requests", "moderator:read:vips",
  "moderator:read:warnings", "user:bot", "user:edit", "user:edit:broadcast", "user:manage:blocked_users", "user:manage:chat_color",
  "user:manage:whispers", "user:read:blocked_users", "user:read:broadcast", "user:read:chat", "user:read:email", "user:read:emotes",
  "user:read:follows", "user:read:moderated_channels", "user:read:subscriptions", "user:read:whispers", "user:write:chat",
  "whispers:edit", "whispers:read",
]);
// Timers may fire a little early and requests cross the loopback at once, so a
// poll is only "too fast" when it beats the interval by more than this.
const POLL_TOLERANCE_MS = 50;

export async function handleOAuth(ctx: OAuthContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const { pathname } = url;
  if (pathname === "/oauth2/validate" && req.method === "GET") return validate(ctx, req, res);
  if (req.method !== "POST") return sendOAuthError(res, 404, "Not Found");
  const form = new URLSearchParams(await readBody(req));
  // The service also accepts the fields in the query string.
  for (const [k, v] of url.searchParams) if (!form.has(k)) form.set(k, v);
  if (pathname === "/oauth2/device") return deviceAuthorization(ctx, form, res);
  if (pathname === "/oauth2/token") return token(ctx, form, res);
  if (pathname === "/oauth2/revoke") return revoke(ctx, form, res);
  return sendOAuthError(res, 404, "Not Found");
}

function checkClient(form: URLSearchParams, res: ServerResponse): string | null {
  const clientId = form.get("client_id");
  if (!clientId) {
    sendOAuthError(res, 400, "missing client id");
    return null;
  }
  if (!CLIENT_ID_PATTERN.test(clientId)) {
    sendOAuthError(res, 400, "invalid client");
    return null;
  }
  return clientId;
}

function deviceAuthorization(ctx: OAuthContext, form: URLSearchParams, res: ServerResponse): void {
  const clientId = checkClient(form, res);
  if (!clientId) return;
  const { settings } = ctx.state;
  const scopes = (form.get("scopes") ?? "").split(" ").filter((s) => s.length > 0);
  const unknown = scopes.find((scope) => !KNOWN_SCOPES.has(scope));
  if (unknown !== undefined) return sendOAuthError(res, 400, `invalid scope requested: '${unknown}'`);
  const now = Date.now();
  const code: DeviceCode = {
    deviceCode: newDeviceCode(),
    userCode: newUserCode(),
    clientId,
    scopes,
    createdAt: now,
    expiresAt: now + settings.deviceCodeExpiresIn * 1000,
    lastPollAt: null,
    status: "pending",
    userId: null,
    autoTimer: null,
  };
  ctx.state.deviceCodes.set(code.deviceCode, code);
  if (settings.autoApproveSeconds !== null) {
    const state = ctx.state;
    code.autoTimer = setTimeout(() => {
      code.autoTimer = null;
      if (code.status === "pending" && Date.now() < code.expiresAt) {
        code.status = "approved";
        code.userId = state.world.users[0]!.id;
      }
    }, settings.autoApproveSeconds * 1000);
    code.autoTimer.unref();
  }
  sendJson(res, 200, {
    device_code: code.deviceCode,
    expires_in: Math.ceil(settings.deviceCodeExpiresIn),
    interval: Math.ceil(settings.deviceCodeInterval),
    user_code: code.userCode,
    verification_uri: `${ctx.baseUrl}/activate?public=true&device-code=${code.userCode}`,
  });
}

function token(ctx: OAuthContext, form: URLSearchParams, res: ServerResponse): void {
  const grant = form.get("grant_type");
  if (!grant) return sendOAuthError(res, 400, "missing grant_type");
  const clientId = checkClient(form, res);
  if (!clientId) return;
  if (grant === DEVICE_GRANT) return deviceToken(ctx, clientId, form, res);
  if (grant === "refresh_token") return refresh(ctx, clientId, form, res);
  return sendOAuthError(res, 400, "unsupported grant type");
}

function deviceToken(ctx: OAuthContext, clientId: string, form: URLSearchParams, res: ServerResponse): void {
  const value = form.get("device_code");
  if (!value) return sendOAuthError(res, 400, "missing device_code");
  const code = ctx.state.deviceCodes.get(value);
  if (!code || code.clientId !== clientId || code.status === "consumed") {
    return sendOAuthError(res, 400, "invalid device code");
  }
  const now = Date.now();
  if (now >= code.expiresAt) return sendOAuthError(res, 400, "expired_token");
  const intervalMs = ctx.state.settings.deviceCodeInterval * 1000;
  const tooFast = code.lastPollAt !== null && now - code.lastPollAt < intervalMs - POLL_TOLERANCE_MS;
  code.lastPollAt = now;
  if (tooFast) return sendOAuthError(res, 400, "slow_down");
  if (code.status === "denied") return sendOAuthError(res, 400, "access_denied");
  if (code.status === "pending" || code.userId === null) return sendOAuthError(res, 400, "authorization_pending");
  code.status = "consumed";
  ctx.state.deviceCodes.delete(code.deviceCode);
  sendJson(res, 200, tokenResponse(issueTokens(ctx.state, code.userId, clientId, code.scopes)));
}

function refresh(ctx: OAuthContext, clientId: string, form: URLSearchParams, res: ServerResponse): void {
  const value = form.get("refresh_token");
  const old = value ? ctx.state.refreshTokens.get(value) : undefined;
  if (!old || old.clientId !== clientId) return sendOAuthError(res, 400, "Invalid refresh token");
  // Refresh tokens of public clients are single use: the old one stops working now.
  ctx.state.refreshTokens.delete(old.value);
  sendJson(res, 200, tokenResponse(issueTokens(ctx.state, old.userId, clientId, old.scopes)));
}

/**
 * POST /oauth2/revoke: 200 without a body for a token of this client, 400 "Invalid
 * token" for one it does not know (or another client's), 404 "client does not exist"
 * for a client id that is none.
 */
function revoke(ctx: OAuthContext, form: URLSearchParams, res: ServerResponse): void {
  const clientId = form.get("client_id") ?? "";
  if (!CLIENT_ID_PATTERN.test(clientId)) return sendOAuthError(res, 404, "client does not exist");
  const value = form.get("token") ?? "";
  const access = ctx.state.accessTokens.get(value);
  const refreshToken = ctx.state.refreshTokens.get(value);
  const own = (access && access.clientId === clientId) || (refreshToken && refreshToken.clientId === clientId);
  if (!own) return sendOAuthError(res, 400, "Invalid token");
  if (access && access.clientId === clientId) ctx.state.accessTokens.delete(value);
  if (refreshToken && refreshToken.clientId === clientId) ctx.state.refreshTokens.delete(value);
  sendEmpty(res, 200);
}

/**
 * GET /oauth2/validate: the token must be known, not revoked, not expired, issued to
 * a well-formed client and belong to a user who still exists. The service documents
 * the "OAuth" scheme and accepts "Bearer" as well. A Client-Id header plays no part:
 * the answer names the client the token was issued to, for the caller to compare.
 */
function validate(ctx: OAuthContext, req: IncomingMessage, res: ServerResponse): void {
  const header = req.headers.authorization ?? "";
  if (header.trim() === "") return sendOAuthError(res, 401, "missing authorization token");
  const match = /^(?:OAuth|Bearer) (\S+)$/i.exec(header);
  const tokenValue = match?.[1];
  const access = tokenValue ? liveAccessToken(ctx.state, tokenValue) : null;
  if (!access || !CLIENT_ID_PATTERN.test(access.clientId)) return sendOAuthError(res, 401, "invalid access token");
  const user = ctx.state.world.byId.get(access.userId);
  if (!user) return sendOAuthError(res, 401, "invalid access token");
  sendJson(res, 200, {
    client_id: access.clientId,
    login: user.login,
    scopes: access.scopes,
    user_id: access.userId,
    expires_in: Math.max(0, Math.round((access.expiresAt - Date.now()) / 1000)),
  });
}

// ---- Approval, shared by the activation page and the control API ----

export type DecisionResult = { ok: true; user_code: string } | { ok: false; error: string };

/** The code with this user code, or the most recent pending one when none is given. */
export function findPendingCode(state: SimState, userCode?: string): DeviceCode | null {
  const now = Date.now();
  const pending = [...state.deviceCodes.values()].filter((c) => c.status === "pending" && c.expiresAt > now);
  if (userCode) {
    const wanted = userCode
      .trim()
      .toUpperCase()
      .replace(/[^A-Z]/g, "");
    return pending.find((c) => c.userCode === wanted) ?? null;
  }
  return pending.sort((a, b) => b.createdAt - a.createdAt)[0] ?? null;
}

export function decideDeviceCode(
  state: SimState,
  decision: "approve" | "deny",
  userCode?: string,
  user: "primary" | "secondary" = "primary",
): DecisionResult {
  const code = findPendingCode(state, userCode);
  if (!code) return { ok: false, error: userCode ? "No pending device code with that user code" : "No pending device code" };
  if (decision === "deny") {
    code.status = "denied";
  } else {
    code.status = "approved";
    code.userId = state.world.users[user === "secondary" ? 1 : 0]!.id;
  }
  return { ok: true, user_code: code.userCode };
}

// ---- Activation page ----

function activationPage(ctx: OAuthContext, body: string, prefill = ""): string {
  const [primary, secondary] = ctx.state.world.users;
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Activate your device</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0e0e10;color:#efeff1;font:16px system-ui,sans-serif}
main{background:#18181b;border:1px solid #2f2f35;border-radius:10px;padding:2rem 2.5rem;width:26rem}
h1{font-size:1.5rem;margin:0 0 .5rem}p{color:#adadb8}
input[type=text]{width:100%;box-sizing:border-box;font:700 1.6rem monospace;letter-spacing:.15em;text-transform:uppercase;padding:.6rem;background:#0e0e10;color:#bf94ff;border:1px solid #53535f;border-radius:6px}
fieldset{border:0;padding:0;margin:1rem 0}label{display:block;margin:.3rem 0}
.row{display:flex;gap:.75rem;margin-top:1.25rem}button{flex:1;font:600 1rem system-ui;padding:.7rem;border-radius:6px;border:0;cursor:pointer}
.ok{background:#9146ff;color:#fff}.no{background:#3a3a3d;color:#efeff1}.note{font-size:.85rem;color:#7a7a85;margin-top:1.25rem}
.result{font-size:1.1rem}
</style></head><body><main>
<h1>Activate your device</h1>
${
  body ||
  `<p>Enter the code shown on your device.</p>
<form method="post" action="/activate">
<input type="text" name="user_code" value="${escapeHtml(prefill)}" maxlength="9" autocomplete="off" autofocus aria-label="Code">
<fieldset><legend>Sign in as</legend>
<label><input type="radio" name="user" value="primary" checked> ${escapeHtml(primary!.display_name)}</label>
<label><input type="radio" name="user" value="secondary"> ${escapeHtml(secondary!.display_name)}</label>
</fieldset>
<div class="row"><button class="ok" name="action" value="authorize">Authorize</button><button class="no" name="action" value="deny">Deny</button></div>
</form>
<p class="note">Simulated sign-in service: no password is asked for.</p>`
}
</main></body></html>`;
}

export async function handleActivation(ctx: OAuthContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const html = (status: number, page: string) => send(res, status, page, "text/html; charset=utf-8");
  if (req.method === "GET") {
    return html(200, activationPage(ctx, "", url.searchParams.get("device-code") ?? ""));
  }
  if (req.method !== "POST") return html(405, activationPage(ctx, `<p class="result">Method not allowed.</p>`));
  const form = new URLSearchParams(await readBody(req));
  const userCode = form.get("user_code") ?? "";
  const action = form.get("action") === "deny" ? "deny" : "approve";
  const user = form.get("user") === "secondary" ? "secondary" : "primary";
  if (userCode.trim() === "") return html(400, activationPage(ctx, "", ""));
  const result = decideDeviceCode(ctx.state, action, userCode, user);
  if (!result.ok) {
    return html(
      400,
      activationPage(
        ctx,
        `<p class="result">That code is not valid or has expired.</p><p><a href="/activate" style="color:#bf94ff">Try again</a></p>`,
      ),
    );
  }
  const text =
    action === "deny"
      ? "Access denied. You can close this window."
      : "Success! Your device is connected. You can close this window.";
  return html(200, activationPage(ctx, `<p class="result">${text}</p>`));
}
