// One GET of a JSON answer from a service chat can live without (badges, community
// emotes): bounded in time and in size, and never throwing. Such a service may be
// slow, down or hostile; none of that may hold up or exhaust the page.

/**
 * A load that has not answered by then counts as failed. The clock runs on the page's
 * own thread, which a busy wall can keep from hearing an answer for seconds, so this
 * is generous; a failed load is tried again later anyway.
 */
export const SERVICE_TIMEOUT_MS = 20_000;
/**
 * Answers larger than this are not read on. A channel's full 7TV set, the largest
 * answer here, is a few megabytes.
 */
export const MAX_ANSWER_BYTES = 16 * 1024 * 1024;

export type ServiceAnswer =
  | { ok: true; status: number; body: unknown }
  /** `status` is the HTTP status when there was an answer, null when there was none. */
  | { ok: false; status: number | null; reason: string };

export interface ServiceFetchOptions {
  headers?: Record<string, string>;
  fetch?: typeof fetch;
  timeoutMs?: number;
  maxBytes?: number;
}

async function readCapped(response: Response, maxBytes: number): Promise<string | null> {
  const declared = Number(response.headers.get("Content-Length"));
  if (Number.isFinite(declared) && declared > maxBytes) return null;
  if (!response.body) {
    const text = await response.text();
    return text.length > maxBytes ? null : text;
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

/** GETs `url` and parses its JSON answer, whatever the status. */
export async function fetchServiceJson(url: string, options: ServiceFetchOptions = {}): Promise<ServiceAnswer> {
  const fetchFn = options.fetch ?? ((input, init) => fetch(input, init));
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, options.timeoutMs ?? SERVICE_TIMEOUT_MS);
  let status: number | null = null;
  try {
    // Nothing of the page's own (cookies, referrer) goes to these services.
    const response = await fetchFn(url, {
      headers: options.headers,
      signal: controller.signal,
      credentials: "omit",
      referrerPolicy: "no-referrer",
    });
    status = response.status;
    const text = await readCapped(response, options.maxBytes ?? MAX_ANSWER_BYTES);
    if (text === null) return { ok: false, status, reason: "answer too large" };
    let body: unknown;
    try {
      body = JSON.parse(text);
    } catch {
      return { ok: false, status, reason: "answer is not JSON" };
    }
    return { ok: true, status, body };
  } catch (failure) {
    if (timedOut) return { ok: false, status, reason: "timed out" };
    return { ok: false, status, reason: failure instanceof Error ? failure.message : String(failure) };
  } finally {
    clearTimeout(timer);
  }
}
