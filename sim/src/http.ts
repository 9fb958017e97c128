// Small helpers shared by every route: JSON answers, bodies, CORS and the
// error shapes the service uses.

import type { IncomingMessage, ServerResponse } from "node:http";

/** Bodies larger than this are refused; nothing the page sends comes close. */
const MAX_BODY_BYTES = 1_000_000;

export const CORS_HEADERS: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Client-Id, Content-Type",
  "Access-Control-Expose-Headers": "Ratelimit-Limit, Ratelimit-Remaining, Ratelimit-Reset",
  "Access-Control-Max-Age": "600",
};

export class BodyError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export function send(
  res: ServerResponse,
  status: number,
  body: string | Buffer,
  contentType: string,
  headers: Record<string, string> = {},
): void {
  if (res.headersSent) return;
  res.writeHead(status, { ...CORS_HEADERS, "Content-Type": contentType, ...headers });
  res.end(body);
}

export function sendJson(res: ServerResponse, status: number, value: unknown, headers: Record<string, string> = {}): void {
  send(res, status, JSON.stringify(value), "application/json; charset=utf-8", headers);
}

export function sendEmpty(res: ServerResponse, status: number, headers: Record<string, string> = {}): void {
  if (res.headersSent) return;
  res.writeHead(status, { ...CORS_HEADERS, ...headers });
  res.end();
}

const REASONS: Record<number, string> = {
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  413: "Payload Too Large",
  409: "Conflict",
  422: "Unprocessable Entity",
  425: "Too Early",
  429: "Too Many Requests",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
};

export function reason(status: number): string {
  return REASONS[status] ?? "Error";
}

/** Helix's error body: {"error": reason, "status": n, "message": text}. */
export function helixErrorBody(status: number, message: string): { error: string; status: number; message: string } {
  return { error: reason(status), status, message };
}

export function sendHelixError(res: ServerResponse, status: number, message: string, headers: Record<string, string> = {}): void {
  sendJson(res, status, helixErrorBody(status, message), headers);
}

/** The OAuth host's error body: {"status": n, "message": text}. */
export function sendOAuthError(res: ServerResponse, status: number, message: string): void {
  sendJson(res, status, { status, message });
}

export async function readBody(req: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const buf = chunk as Buffer;
    size += buf.length;
    if (size > MAX_BODY_BYTES) throw new BodyError(413, "Request body too large");
    chunks.push(buf);
  }
  return Buffer.concat(chunks).toString("utf8");
}

/** Parses a JSON body; an empty body is an empty object. */
export async function readJson(req: IncomingMessage): Promise<unknown> {
  const text = await readBody(req);
  if (text.trim() === "") return {};
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new BodyError(400, "Invalid JSON body");
  }
}

export function queryRecord(params: URLSearchParams): Record<string, string | string[]> {
  const out: Record<string, string | string[]> = {};
  for (const [key, value] of params) {
    const existing = out[key];
    if (existing === undefined) out[key] = value;
    else if (Array.isArray(existing)) existing.push(value);
    else out[key] = [existing, value];
  }
  return out;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

/** Time in RFC 3339 with nanosecond digits, as EventSub writes its timestamps. */
export function nanoTimestamp(ms = Date.now()): string {
  const iso = new Date(ms).toISOString(); // 2026-01-01T00:00:00.123Z
  const extra = String(Math.floor(Math.random() * 1_000_000)).padStart(6, "0");
  return `${iso.slice(0, -1)}${extra}Z`;
}
