// One HTTP server on one port for every simulated service: OAuth, Helix, the
// EventSub WebSocket (/ws), the player host, the image CDN and the control API.

import { cheermotesRoute } from "./cheermotes";
import { handleRecentMessages, isRecentMessagesPath } from "./recentMessages";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { handleCdn, isCdnPath } from "./cdn";
import { handleCommunity, isCommunityPath } from "./communityRoutes";
import { createControl, handleControlHttp, type Control } from "./control";
import { EventSubHub } from "./eventsub";
import { handleHelix, READ_ROUTES, type HelixRoute } from "./helix";
import { BodyError, CORS_HEADERS, escapeHtml, helixErrorBody, queryRecord, reason, send, sendEmpty, sendJson } from "./http";
import { handleActivation, handleOAuth } from "./oauth";
import { handlePlayer, isPlayerPath, type PlayerKind, type PlayerVideo } from "./player";
import { createState, type FailRule, type LogEntry, type Settings, type SimState } from "./state";
import { TrafficMeter } from "./traffic";
import { defaultVideoCacheRoot, ensureVideoLibrary, type VideoLibrary } from "./videoLibrary";
import { releaseHeld } from "./videoPlayer";
import { SEVENTV_EVENTS_PATH, SevenTvEventHub } from "./sevenTvEvents";

export type SimulatorOptions = {
  /** 0 picks a free port. */
  port: number;
  seed?: number;
  /** Loopback by default; the simulator is a test tool and must not face a network. */
  host?: string;
  autoApproveSeconds?: number;
  /** Chat messages per second per subscribed channel, for demos. */
  chatRate?: number;
  /** Bytes per second of video each playing player downloads, for demos. */
  streamRate?: number;
  /** Print one line per request to standard output. */
  verbose?: boolean;
  /**
   * "video": players play H.264 video (the demo, and the wall's video tests); "canvas"
   * (the default until the wall asks its players for a rendition that fits them: nine
   * players left at Auto climb to 1080p60 and starve a two-core test machine): a drawn
   * picture.
   */
  players?: PlayerKind;
  /** Folder of the encoded video; by default the user's cache (see videoLibrary.ts). */
  videoCache?: string;
  /** Already loaded video, for callers that prepared it before starting. */
  videoLibrary?: VideoLibrary;
};

export type Simulator = {
  port: number;
  url: string;
  close(): Promise<void>;
  control: Control;
};

const DEFAULT_SEED = 1;
/** The request log keeps this many entries; older ones go first, so a long demo cannot fill memory. */
const LOG_LIMIT = 20_000;

const SECRET_HEADERS = new Set(["authorization", "cookie"]);

/** Keeps the scheme of an Authorization header and hides the credential. */
function maskHeaders(headers: IncomingMessage["headers"]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (value === undefined) continue;
    const text = Array.isArray(value) ? value.join(", ") : value;
    if (SECRET_HEADERS.has(name)) {
      const scheme = /^(\S+)\s+\S/.exec(text)?.[1];
      out[name] = scheme ? `${scheme} ***` : "***";
    } else {
      out[name] = text;
    }
  }
  return out;
}

function indexPage(url: string): string {
  const rows = [
    ["OAuth", "/oauth2/device, /oauth2/token, /oauth2/validate, /activate"],
    ["Helix", "/helix/..."],
    ["EventSub", url.replace(/^http/, "ws") + "/ws"],
    ["Player", "/js/embed/v1.js"],
    ["Image CDN", "/emoticons/v2/{id}/{format}/{theme}/{scale}, /badges/v1/{uuid}/{1,2,3}"],
    ["7TV", "/v3/emote-sets/{global,id}, /v3/users/twitch/{id}; images /7tv/emote/{id}/{n}x.webp"],
    ["7TV EventAPI", url.replace(/^http/, "ws") + SEVENTV_EVENTS_PATH],
    ["BetterTTV", "/3/cached/emotes/global, /3/cached/users/twitch/{id}; images /emote/{id}/{n}x"],
    ["FrankerFaceZ", "/v1/set/global, /v1/room/id/{id}; images /ffz/emote/{id}/{1,2,4}"],
    ["Control", "/control/..."],
  ];
  return `<!doctype html><meta charset="utf-8"><title>Service simulator</title>
<style>body{font:15px system-ui;background:#0e0e10;color:#efeff1;padding:2rem}td{padding:.3rem 1rem}a{color:#bf94ff}</style>
<h1>Service simulator</h1><table>${rows.map(([k, v]) => `<tr><td>${escapeHtml(k!)}</td><td><code>${escapeHtml(v!)}</code></td></tr>`).join("")}</table>
<p><a href="/activate">Activation page</a></p>`;
}

/** An injected 429 says what the service's own would: the bucket is empty and refills within a second. */
function injectedRateLimitHeaders(limit: number): Record<string, string> {
  return {
    "Ratelimit-Limit": String(limit),
    "Ratelimit-Remaining": "0",
    "Ratelimit-Reset": String(Math.ceil(Date.now() / 1000) + 1),
  };
}

export async function startSimulator(options: SimulatorOptions): Promise<Simulator> {
  const host = options.host ?? "127.0.0.1";
  const initialSeed = options.seed ?? DEFAULT_SEED;
  const baseSettings: Partial<Settings> = {
    autoApproveSeconds: options.autoApproveSeconds ?? null,
    defaultChatRate: options.chatRate ?? 0,
    streamBytesPerSecond: options.streamRate ?? 0,
  };
  let state: SimState = createState(initialSeed, baseSettings);
  let baseUrl = "";
  const ctx = {
    get state() {
      return state;
    },
    get baseUrl() {
      return baseUrl;
    },
  };

  let hub: EventSubHub | null = null;
  const sevenTv = new SevenTvEventHub({ getState: () => state, baseUrl: () => baseUrl });
  const traffic = new TrafficMeter();
  let routes: HelixRoute[] = READ_ROUTES;

  // The video is encoded once per machine; a simulator that never serves a video
  // player (most unit tests) never looks for it.
  const players: PlayerVideo =
    (options.players ?? "canvas") === "canvas"
      ? { kind: "canvas" }
      : {
          kind: "video",
          library: () =>
            options.videoLibrary
              ? Promise.resolve(options.videoLibrary)
              : ensureVideoLibrary(options.videoCache ?? defaultVideoCacheRoot()),
        };

  const resetState = (seed?: number) => {
    for (const code of state.deviceCodes.values()) if (code.autoTimer) clearTimeout(code.autoTimer);
    for (const control of state.playerControls.values()) releaseHeld(control);
    hub?.shutdown();
    sevenTv.shutdown();
    state = createState(seed ?? initialSeed, baseSettings);
    traffic.reset();
    hub?.updateChatTimer();
  };

  const control = createControl({
    getState: () => state,
    traffic: () => traffic.totals(),
    resetState,
    get baseUrl() {
      return baseUrl;
    },
    eventsub: () => hub!,
    sevenTv: () => sevenTv,
  });

  function takeFailRule(method: string, path: string): FailRule | null {
    const rule = state.failRules.find(
      (r) =>
        (r.method === "*" || r.method === method) &&
        (r.path === path || (r.path.endsWith("*") && path.startsWith(r.path.slice(0, -1)))),
    );
    if (!rule) return null;
    rule.remaining -= 1;
    if (rule.remaining <= 0) state.failRules.splice(state.failRules.indexOf(rule), 1);
    return rule;
  }

  async function route(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", baseUrl);
    const method = req.method ?? "GET";
    const path = url.pathname;
    if (method === "OPTIONS") return sendEmpty(res, 204);
    if (path.startsWith("/control/") || path === "/control") {
      traffic.leaveOut(req.socket, res);
      return handleControlHttp(control, req, res, url);
    }

    const logEntry: LogEntry = {
      time: new Date().toISOString(),
      method,
      path,
      query: queryRecord(url.searchParams),
      headers: maskHeaders(req.headers),
    };
    state.log.push(logEntry);
    if (state.log.length > LOG_LIMIT) state.log.splice(0, state.log.length - LOG_LIMIT);
    if (options.verbose) console.log(`${method} ${path}${url.search ? " ?" + [...url.searchParams.keys()].join("&") : ""}`);

    const failure = takeFailRule(method, path);
    if (failure) {
      const body =
        failure.body ??
        (path.startsWith("/oauth2/")
          ? { status: failure.status, message: reason(failure.status) }
          : helixErrorBody(failure.status, reason(failure.status)));
      const headers =
        failure.headers ??
        (failure.status === 429 && state.settings.rateLimitHeaders
          ? injectedRateLimitHeaders(state.settings.rateLimitPerMinute)
          : {});
      if (typeof body === "string") return send(res, failure.status, body, "text/plain; charset=utf-8", headers);
      return sendJson(res, failure.status, body, headers);
    }

    if (path.startsWith("/oauth2/")) return handleOAuth(ctx, req, res, url);
    if (path === "/activate") return handleActivation(ctx, req, res, url);
    if (path.startsWith("/helix/")) return handleHelix(ctx, routes, req, res, url, method !== "GET" ? logEntry : null);
    if (isPlayerPath(path)) {
      const kind: PlayerVideo = state.settings.canvasPlayers ? { kind: "canvas" } : players;
      return handlePlayer(state, baseUrl, kind, req, res, url);
    }
    if (isCdnPath(path)) return handleCdn(state, req, res, url);
    if (isCommunityPath(path)) return handleCommunity(state, baseUrl, req, res, url);
    if (isRecentMessagesPath(path) && method === "GET") return handleRecentMessages(state, res, url);
    if (path === "/" && method === "GET") return send(res, 200, indexPage(baseUrl), "text/html; charset=utf-8");
    if (path === "/ws")
      return sendJson(res, 426, { error: "Upgrade Required", status: 426, message: "Connect with a WebSocket" });
    return sendJson(res, 404, helixErrorBody(404, "Not Found"));
  }

  const server = createServer((req, res) => {
    route(req, res).catch((err: unknown) => {
      if (err instanceof BodyError) return sendJson(res, err.status, helixErrorBody(err.status, err.message));
      console.error("simulator: request failed:", err instanceof Error ? err.message : err);
      if (!res.headersSent) sendJson(res, 500, helixErrorBody(500, "Internal Server Error"));
      else res.end();
    });
  });

  server.on("connection", (socket) => traffic.track(socket));

  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://sim.invalid");
    if (url.pathname === SEVENTV_EVENTS_PATH) {
      state.log.push({
        time: new Date().toISOString(),
        method: "GET",
        path: url.pathname,
        query: {},
        headers: maskHeaders(req.headers),
      });
      return sevenTv.handleUpgrade(req, socket, head);
    }
    if (url.pathname !== "/ws" || !hub) {
      socket.end(
        `HTTP/1.1 404 Not Found\r\n${Object.entries(CORS_HEADERS)
          .map(([k, v]) => `${k}: ${v}`)
          .join("\r\n")}\r\n\r\n`,
      );
      return;
    }
    state.log.push({
      time: new Date().toISOString(),
      method: "GET",
      path: "/ws",
      query: queryRecord(url.searchParams),
      headers: maskHeaders(req.headers),
    });
    hub.handleUpgrade(req, socket, head);
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const urlHost = host.includes(":") ? `[${host}]` : host;
  baseUrl = `http://${urlHost}:${port}`;

  hub = new EventSubHub({ getState: () => state, wsBaseUrl: baseUrl.replace(/^http/, "ws") });
  routes = [...READ_ROUTES, cheermotesRoute, ...hub.helixRoutes()];
  hub.updateChatTimer();

  return {
    port,
    url: baseUrl,
    control,
    async close() {
      for (const code of state.deviceCodes.values()) if (code.autoTimer) clearTimeout(code.autoTimer);
      for (const control of state.playerControls.values()) releaseHeld(control);
      hub?.shutdown();
      sevenTv.shutdown();
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
