// Readers for JSON that comes from outside the page: Helix, the OAuth host, EventSub
// frames and the community emote services. An answer stays `unknown` until these
// have looked at it, so no caller casts an answer to the shape it hopes for, and a
// malformed one turns into a missing value rather than a property read on null.

export type JsonObject = Record<string, unknown>;

/** A JSON object: neither null nor an array. */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The value when it is a string, else `fallback`. */
export function stringOr(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

/** The value when it is a string of at least one character, else null. */
export function nonEmptyString(value: unknown): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}

/**
 * A scalar as text: a string as it is, a number or a boolean written out, anything
 * else "". For fields documented as text that a service may send as a number.
 */
export function scalarText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** The value when it is a finite number, else null. */
export function finiteNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** The list Helix answers under `data`, or null when the answer holds none. */
export function helixData(body: unknown): unknown[] | null {
  return isObject(body) && Array.isArray(body.data) ? body.data : null;
}

/** The first entry of Helix's `data` when it is an object, else null. */
export function firstHelixRecord(body: unknown): JsonObject | null {
  const first = helixData(body)?.[0];
  return isObject(first) ? first : null;
}

/**
 * The body parsed as JSON, typed as unknown: what it holds is for the readers above
 * to say. Rejects, as `Response.json` does, on a body that is not JSON.
 */
export function readJson(response: Response): Promise<unknown> {
  return response.json() as Promise<unknown>;
}
