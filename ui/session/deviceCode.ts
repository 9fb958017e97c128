import { finiteNumber, isObject } from "../lib/json";

/** One pending device-code sign-in. A new value replaces the whole record. */
export interface DeviceCodeState {
  userCode: string;
  verificationUri: string;
  deviceCode: string;
  /** Milliseconds since the epoch (wall clock) at which the code expires. */
  expiresAt: number;
  /** Seconds between token requests. */
  interval: number;
}

/** Twitch's own default gap between token requests, used when the answer names none. */
export const DEFAULT_POLL_INTERVAL_S = 5;
/**
 * The gap an answer may ask for is held to this range. Below a second the requests
 * would all but follow each other; above a minute a sign-in would wait longer than a
 * person does, and far above it the wait overflows the timer (a setTimeout above
 * 2^31 ms fires at once), which would poll back to back.
 */
export const MIN_POLL_INTERVAL_S = 1;
export const MAX_POLL_INTERVAL_S = 60;

interface DeviceResponse {
  device_code: string;
  user_code: string;
  verification_uri: string;
  expires_in: number;
  /** Absent when the answer names no usable gap (none, zero, negative or not a number); else within the range above. */
  interval?: number;
}

/** Checks the device response's fields; throws on an answer that cannot start a sign-in. */
export function parseDeviceResponse(body: unknown): DeviceResponse {
  const expiresIn = isObject(body) ? finiteNumber(body.expires_in) : null;
  if (
    !isObject(body) ||
    typeof body.device_code !== "string" ||
    typeof body.user_code !== "string" ||
    typeof body.verification_uri !== "string" ||
    expiresIn === null
  ) {
    throw new Error("Unexpected device code response");
  }
  // A gap that is not a positive number would have the token requests follow each
  // other without pause; Twitch's default applies instead.
  const interval = finiteNumber(body.interval);
  return {
    device_code: body.device_code,
    user_code: body.user_code,
    verification_uri: body.verification_uri,
    expires_in: expiresIn,
    ...(interval !== null && interval > 0
      ? { interval: Math.min(Math.max(interval, MIN_POLL_INTERVAL_S), MAX_POLL_INTERVAL_S) }
      : {}),
  };
}

export function toDeviceCodeState(response: DeviceResponse, now: number): DeviceCodeState {
  return {
    userCode: response.user_code,
    verificationUri: response.verification_uri,
    deviceCode: response.device_code,
    expiresAt: now + response.expires_in * 1000,
    interval: response.interval ?? DEFAULT_POLL_INTERVAL_S,
  };
}
