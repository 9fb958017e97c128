// Helpers for the simulator's own tests: a started simulator with a token,
// Helix calls through fetch, and a WebSocket client that records frames.

import { WebSocket } from "ws";
import { startSimulator, type Simulator, type SimulatorOptions } from "./server";
import { DEFAULT_CLIENT_ID } from "./state";

export type Frame = {
  metadata: {
    message_id: string;
    message_type: string;
    message_timestamp: string;
    subscription_type?: string;
    subscription_version?: string;
  };
  payload: Record<string, any>;
};

/**
 * A simulator for one test file. Its players are the drawn kind unless asked for
 * video: a test that never looks at video should not wait for it to be encoded.
 */
export async function startTestSim(options: Partial<SimulatorOptions> = {}): Promise<Simulator> {
  return startSimulator({ port: 0, seed: 1, players: "canvas", ...options });
}

export function helix(sim: Simulator, token: string, clientId = DEFAULT_CLIENT_ID) {
  return async (
    method: string,
    pathAndQuery: string,
    body?: unknown,
  ): Promise<{ status: number; body: any; headers: Headers }> => {
    const headers: Record<string, string> = { Authorization: `Bearer ${token}`, "Client-Id": clientId };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const res = await fetch(`${sim.url}${pathAndQuery}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text === "" ? null : JSON.parse(text), headers: res.headers };
  };
}

export function postForm(sim: Simulator, path: string, fields: Record<string, string>): Promise<{ status: number; body: any }> {
  return fetch(`${sim.url}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields).toString(),
  }).then(async (res) => ({ status: res.status, body: await res.json() }));
}

/** A WebSocket client that keeps every frame and lets a test wait for one. */
export class TestSocket {
  readonly frames: Frame[] = [];
  readonly ws: WebSocket;
  readonly closed: Promise<{ code: number; reason: string }>;
  private waiters: Array<() => void> = [];

  constructor(url: string) {
    this.ws = new WebSocket(url);
    this.ws.on("message", (data) => {
      this.frames.push(JSON.parse(String(data)) as Frame);
      for (const w of this.waiters) w();
    });
    this.closed = new Promise((resolve) => {
      this.ws.on("close", (code, reason) => {
        resolve({ code, reason: String(reason) });
        for (const w of this.waiters) w();
      });
    });
  }

  /** Resolves with the first frame (from `from` on) that matches, or fails after the timeout. */
  waitFor(match: (f: Frame) => boolean, timeoutMs = 3000, from = 0): Promise<Frame> {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.frames.slice(from).find(match);
        if (found) {
          done();
          resolve(found);
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(
          new Error(
            `no matching frame within ${timeoutMs} ms; got ${this.frames.map((f) => f.metadata.message_type).join(", ")}`,
          ),
        );
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  async welcome(): Promise<string> {
    const f = await this.waitFor((x) => x.metadata.message_type === "session_welcome");
    return f.payload.session.id as string;
  }

  ofType(type: string): Frame[] {
    return this.frames.filter((f) => f.metadata.message_type === type);
  }

  close(): void {
    this.ws.terminate();
  }
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
