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

interface DeviceResponse {
  device_code: string;
  user_code: string;
  verification_uri: string;
  expires_in: number;
  interval?: number;
}

/** Checks the device response's fields; throws on an answer that cannot start a sign-in. */
export function parseDeviceResponse(body: unknown): DeviceResponse {
  const r = body as Partial<DeviceResponse> | null;
  if (
    typeof r !== "object" || r === null ||
    typeof r.device_code !== "string" ||
    typeof r.user_code !== "string" ||
    typeof r.verification_uri !== "string" ||
    typeof r.expires_in !== "number"
  ) {
    throw new Error("Unexpected device code response");
  }
  return r as DeviceResponse;
}

export function toDeviceCodeState(response: DeviceResponse, now: number): DeviceCodeState {
  return {
    userCode: response.user_code,
    verificationUri: response.verification_uri,
    deviceCode: response.device_code,
    expiresAt: now + response.expires_in * 1000,
    interval: response.interval || DEFAULT_POLL_INTERVAL_S,
  };
}
