// The device-code sign-in: ask for a code, show it, open the verification page and
// poll the token endpoint until the user approves, refuses or the code expires.
import { isObject, nonEmptyString, readJson, type JsonObject } from "../lib/json";
import { twitchClientId } from "../lib/settings";
import { REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { parseDeviceResponse, toDeviceCodeState, type DeviceCodeState } from "./deviceCode";
import { SCOPE_TEXT, postOAuthForm } from "./oauth";

/** Twitch asks for this much extra time before the next request after "slow_down". */
export const SLOW_DOWN_EXTRA_MS = 5000;

const DEVICE_GRANT_TYPE = "urn:ietf:params:oauth:grant-type:device_code";

export interface DeviceFlowDeps {
  /** Stores and validates the token; signs the user in when it succeeds. */
  validateAccessToken(accessToken: string): Promise<boolean>;
  /** Publishes the pending sign-in (or null) to the views. */
  publish(state: DeviceCodeState | null): void;
  /** Opens the verification page; by default the shell's opener, loaded on first use. */
  openVerificationPage?(url: string): Promise<void>;
}

export interface DeviceFlow {
  login(): void;
  cancelDeviceCodeFlow(): void;
  requestDeviceCode(): Promise<void>;
  pollDeviceToken(state: DeviceCodeState, handle?: AbortController): Promise<void>;
  /** Stops any polling; used when the store goes away. */
  dispose(): void;
}

async function openWithShell(url: string): Promise<void> {
  const { openUrl } = await import("../shell/openUrl");
  await openUrl(url);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function createDeviceFlow(deps: DeviceFlowDeps): DeviceFlow {
  const openVerificationPage = deps.openVerificationPage ?? openWithShell;
  let published: DeviceCodeState | null = null;
  let handle: AbortController | null = null;
  let requesting = false;

  function publish(state: DeviceCodeState | null): void {
    published = state;
    deps.publish(state);
  }

  function cancelDeviceCodeFlow(): void {
    if (handle) {
      handle.abort();
      handle = null;
    }
    publish(null);
  }

  async function requestDeviceCode(): Promise<void> {
    requesting = true;
    try {
      let state: DeviceCodeState;
      try {
        const response = await postOAuthForm("/oauth2/device", [
          ["client_id", twitchClientId],
          ["scopes", SCOPE_TEXT],
        ]);
        if (!response.ok) {
          throw new Error(`Failed to get device code: ${await response.text()}`);
        }
        const body = parseDeviceResponse(await readJson(response));
        // The device code itself is a secret of this sign-in and is never logged.
        console.log("Device code response:", body.user_code, body.verification_uri, body.expires_in, body.interval);
        state = toDeviceCodeState(body, Date.now());
      } finally {
        requesting = false;
      }
      // The flow's handle exists from the moment the code is shown, so a cancel
      // pressed while the browser is being opened also stops the polling.
      const own = new AbortController();
      handle?.abort();
      handle = own;
      publish(state);
      try {
        await openVerificationPage(state.verificationUri);
      } catch (error) {
        console.warn("Could not auto-open browser:", error);
      }
      if (own.signal.aborted) return;
      void pollDeviceToken(state, own);
    } catch (error) {
      console.error("Device code flow error:", error);
      publish(null);
    }
  }

  async function pollDeviceToken(state: DeviceCodeState, own = new AbortController()): Promise<void> {
    if (handle !== own) handle?.abort();
    handle = own;
    const wait = state.interval * 1000;
    for (;;) {
      if (Date.now() >= state.expiresAt) break;
      if (own.signal.aborted) break;
      await sleep(wait);
      if (own.signal.aborted) break;
      try {
        // The request is not tied to the handle: an answer already on its way is
        // still handled, so an approval given just before a cancel still counts.
        const response = await postOAuthForm("/oauth2/token", [
          ["client_id", twitchClientId],
          ["device_code", state.deviceCode],
          ["grant_type", DEVICE_GRANT_TYPE],
        ]);
        const answer = await readJson(response);
        const body: JsonObject = isObject(answer) ? answer : {};
        const accessToken = nonEmptyString(body.access_token);
        if (response.ok && accessToken !== null) {
          console.log("Got access token!");
          const refreshToken = nonEmptyString(body.refresh_token);
          if (refreshToken !== null) tokenStore.set(REFRESH_TOKEN_KEY, refreshToken);
          // The user is signing in now, so any other pending sign-in is moot.
          handle?.abort();
          handle = null;
          publish(null);
          await deps.validateAccessToken(accessToken);
          return;
        }
        const message = body.message;
        if (message === "slow_down") {
          await sleep(SLOW_DOWN_EXTRA_MS);
        } else if (message === "expired_token") {
          console.log("Device code expired");
          break;
        } else if (message === "access_denied") {
          console.log("User denied access");
          break;
        }
        // "authorization_pending" and any other answer: the next pass.
      } catch (error) {
        console.error("Polling error:", error);
      }
    }
    // A newer sign-in may have started while this loop waited out its last
    // pass; its code view and handle are not this loop's to clear.
    if (published === state) publish(null);
    if (handle === own) handle = null;
  }

  function login(): void {
    console.log("Login clicked - starting Device Code Flow");
    if (requesting) return;
    void requestDeviceCode();
  }

  function dispose(): void {
    handle?.abort();
    handle = null;
  }

  return { login, cancelDeviceCodeFlow, requestDeviceCode, pollDeviceToken, dispose };
}
