// The player frame of the video players: a <video> fed through Media Source
// Extensions with two-second fMP4 segments, as Twitch's own player feeds WebKit's
// and Chromium's decoders. The clip of each rendition is appended again and again
// with a growing timestamp offset, so it plays as an endless live stream; each
// segment is fetched anew, so traffic flows as long as the player plays.
//
// What the embedding page sees of it (qualities, statistics, events) follows the
// embed API; docs/sim.md says which parts are read from Twitch's documentation and
// which are guessed.

import type { ServerResponse } from "node:http";
import { escapeHtml, send, sendEmpty, sendJson } from "./http";
import { AUTO_GROUP, CLIP_SECONDS, RENDITIONS, SEGMENT_SECONDS, SEGMENTS_PER_CLIP, SOURCE_GROUP } from "./renditions";
import type { PlayerControl, SimState } from "./state";
import type { VideoLibrary } from "./videoLibrary";

/**
 * Both player pages refuse to play, as Twitch's does, when the parent parameter is
 * missing or does not name the embedding page's host. Inlined into each page's script,
 * where `config.parents`, `embedderHost` and `showError` are in scope.
 */
export const PARENT_CHECK = `  if (config.parents.length === 0) {
    showError("This embed is misconfigured: the parent parameter is missing. Embedding requires the parent domain.");
    return;
  }
  if (embedderHost !== "" && config.parents.indexOf(embedderHost) < 0) {
    showError("This embed is misconfigured: " + embedderHost + " is not listed in the parent parameter (" + config.parents.join(", ") + ").");
    return;
  }`;

export const VIDEO_SEGMENT_PATH = "/embed/video/segment";
export const VIDEO_INIT_PATH = "/embed/video/init";
/** Where a player that counts its painted frames reports them (the countPaintedFrames setting). */
export const VIDEO_PAINTED_PATH = "/embed/video/painted";
/** Players a channel may report for, and the frames one may claim: a bound on what a page can make the simulator keep. */
const PAINTED_PLAYERS_PER_CHANNEL = 32;
const PAINTED_FRAMES_MAX = 1e9;

/** Twitch's embed documentation: players smaller than this may not autoplay. */
export const AUTOPLAY_MIN_WIDTH = 400;
export const AUTOPLAY_MIN_HEIGHT = 300;

/** "Auto" starts here and climbs one rendition per segment while the buffer is healthy. */
const AUTO_START_GROUP = "480p30";

/** The quality list `getQualities()` answers: "Auto" first, then highest first. */
export function qualityList(library: VideoLibrary | null): Array<Record<string, unknown>> {
  return [
    { name: "Auto", group: AUTO_GROUP, codecs: "", bitrate: 0, width: 0, height: 0, framerate: 0, isDefault: false },
    ...RENDITIONS.map((r) => ({
      name: r.name,
      group: r.group,
      codecs: library?.renditions.get(r.group)?.codecs ?? "",
      bitrate: r.kbps * 1000,
      width: r.width,
      height: r.height,
      framerate: r.framerate,
      isDefault: r.group === SOURCE_GROUP,
    })),
  ];
}

/** A channel's player settings, made on first use. */
export function playerControl(state: SimState, login: string): PlayerControl {
  let control = state.playerControls.get(login);
  if (!control) {
    control = { stalled: false, latencySeconds: null, autoEpoch: 0, held: [] };
    state.playerControls.set(login, control);
  }
  return control;
}

/**
 * Latency to the broadcaster before the player's own buffer: 1.5 to 3.9 s per
 * channel, derived from its login so every run sees the same spread, as low-latency
 * streams on Twitch show a few seconds that differ from channel to channel.
 */
export function baseLatencySeconds(state: SimState, login: string): number {
  const set = state.playerControls.get(login)?.latencySeconds;
  if (typeof set === "number") return set;
  let h = 0;
  for (let i = 0; i < login.length; i++) h = (h * 31 + login.charCodeAt(i)) >>> 0;
  return 1.5 + (h % 25) / 10;
}

function controlHeaders(state: SimState, login: string, live: boolean): Record<string, string> {
  const control = playerControl(state, login);
  return {
    "X-Sim-Latency": String(baseLatencySeconds(state, login)),
    "X-Sim-Auto-Epoch": String(control.autoEpoch),
    "X-Sim-Live": live ? "1" : "0",
    "Access-Control-Expose-Headers": "X-Sim-Latency, X-Sim-Auto-Epoch, X-Sim-Live",
  };
}

/**
 * Serves an init segment or a media segment. A stalled channel's segments are held
 * unanswered until the stall is lifted, as a stream whose edge stopped delivering.
 */
export function handleVideo(state: SimState, library: VideoLibrary, res: ServerResponse, url: URL): void {
  const login = (url.searchParams.get("channel") ?? "").toLowerCase();
  const group = url.searchParams.get("group") ?? "";
  const rendition = library.renditions.get(group);
  if (!rendition) return sendJson(res, 404, { error: "Not Found", status: 404, message: "unknown rendition" });
  const channel = state.world.byLogin.get(login);
  const live = channel?.is_live ?? false;
  if (url.pathname === VIDEO_INIT_PATH) {
    return send(res, 200, rendition.init, "video/mp4", { "Cache-Control": "no-store", ...controlHeaders(state, login, live) });
  }
  if (!live) {
    return sendJson(res, 404, { live: false }, { "Cache-Control": "no-store", ...controlHeaders(state, login, false) });
  }
  const index = Number(url.searchParams.get("index"));
  const segment = Number.isInteger(index) ? rendition.segments[index] : undefined;
  if (!segment) return sendJson(res, 404, { error: "Not Found", status: 404, message: "unknown segment" });
  const answer = () => {
    const now = state.world.byLogin.get(login)?.is_live ?? false;
    if (!now) return sendJson(res, 404, { live: false }, { "Cache-Control": "no-store", ...controlHeaders(state, login, false) });
    send(res, 200, segment, "video/mp4", { "Cache-Control": "no-store", ...controlHeaders(state, login, true) });
  };
  const control = playerControl(state, login);
  if (control.stalled) {
    control.held.push(answer);
    res.on("close", () => {
      const at = control.held.indexOf(answer);
      if (at >= 0) control.held.splice(at, 1);
    });
    return;
  }
  answer();
}

/** A player's running count of painted frames (POST, from the player page). */
export function recordPainted(state: SimState, res: ServerResponse, url: URL): void {
  const login = (url.searchParams.get("channel") ?? "").toLowerCase();
  const player = url.searchParams.get("player") ?? "";
  const frames = Number(url.searchParams.get("frames"));
  if (!state.world.byLogin.has(login) || !/^[a-z0-9]{1,16}$/.test(player) || !Number.isInteger(frames) || frames < 0) {
    return sendJson(res, 400, { error: "Bad Request", status: 400, message: "channel, player and frames are required" });
  }
  let players = state.paintedFrames.get(login);
  if (!players) state.paintedFrames.set(login, (players = new Map()));
  if (!players.has(player) && players.size >= PAINTED_PLAYERS_PER_CHANNEL) {
    return sendJson(res, 429, { error: "Too Many Requests", status: 429, message: "too many players" });
  }
  players.set(player, Math.min(frames, PAINTED_FRAMES_MAX));
  sendEmpty(res, 204, { "Cache-Control": "no-store" });
}

/** Lifts a stall: the held segments go out at once. */
export function releaseHeld(control: PlayerControl): void {
  const held = control.held.splice(0);
  for (const answer of held) answer();
}

export type VideoFrameConfig = {
  channel: string;
  displayName: string;
  live: boolean;
  known: boolean;
  parents: string[];
  muted: boolean;
  /** autoplay=false in the options: the player waits for play(). */
  paused: boolean;
  readyDelayMs: number;
  autoEpoch: number;
  latencySeconds: number;
  /** Starts below the autoplay minimum too, as a player the user clicked does. */
  startedByUser: boolean;
  /** Counts the frames it paints and reports them (the benchmarks). */
  countPainted: boolean;
};

export function videoFrameConfig(state: SimState, url: URL): VideoFrameConfig {
  const login = (url.searchParams.get("channel") ?? "").toLowerCase();
  const channel = state.world.byLogin.get(login);
  return {
    channel: login,
    displayName: channel?.display_name ?? login,
    live: channel?.is_live ?? false,
    known: channel !== undefined,
    parents: url.searchParams.getAll("parent").filter((p) => p !== ""),
    muted: url.searchParams.get("muted") === "true",
    paused: url.searchParams.get("autoplay") === "false",
    readyDelayMs: Math.max(0, state.settings.playerReadyDelaySeconds * 1000),
    autoEpoch: playerControl(state, login).autoEpoch,
    latencySeconds: baseLatencySeconds(state, login),
    startedByUser: state.settings.playersStartedByUser,
    countPainted: state.settings.countPaintedFrames,
  };
}

export function videoPlayerPage(config: VideoFrameConfig, library: VideoLibrary): string {
  const renditions = RENDITIONS.map((r) => ({
    group: r.group,
    name: r.name,
    width: r.width,
    height: r.height,
    framerate: r.framerate,
    codecs: library.renditions.get(r.group)!.codecs,
  }));
  const setup = {
    ...config,
    renditions,
    qualities: qualityList(library),
    autoGroup: AUTO_GROUP,
    autoStart: AUTO_START_GROUP,
    clipSeconds: CLIP_SECONDS,
    segmentSeconds: SEGMENT_SECONDS,
    segmentsPerClip: SEGMENTS_PER_CLIP,
    minWidth: AUTOPLAY_MIN_WIDTH,
    minHeight: AUTOPLAY_MIN_HEIGHT,
    segmentPath: VIDEO_SEGMENT_PATH,
    initPath: VIDEO_INIT_PATH,
    paintedPath: VIDEO_PAINTED_PATH,
  };
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(config.displayName)} - Player</title>
<style>
html,body{margin:0;height:100%;overflow:hidden;background:#000;color:#fff;font:14px system-ui,sans-serif}
video{position:absolute;inset:0;width:100%;height:100%;object-fit:contain;background:#000}
#start{position:absolute;inset:0;display:none;align-items:center;justify-content:center;flex-direction:column;gap:8px;background:rgba(0,0,0,.55);border:0;color:#fff;font:600 15px system-ui,sans-serif;cursor:pointer}
#start span.icon{width:0;height:0;border-top:18px solid transparent;border-bottom:18px solid transparent;border-left:30px solid #fff}
#slate{position:absolute;inset:0;display:none;align-items:center;justify-content:center;background:#0e0e10;color:#adadb8;font-size:18px}
#error{position:absolute;inset:0;display:none;align-items:center;justify-content:center;background:#18181b;padding:24px;text-align:center;color:#efeff1}
#audio{position:absolute;left:8px;bottom:8px;padding:2px 8px;border-radius:999px;font:700 11px system-ui,sans-serif;background:rgba(0,0,0,.6)}
</style></head><body>
<video id="video" playsinline></video>
<button id="start" type="button"><span class="icon"></span><span>Click to play</span></button>
<div id="audio"></div>
<div id="slate"></div>
<div id="error"></div>
<script>
(function () {
  "use strict";
  var config = ${JSON.stringify(setup).replace(/</g, "\\u003c")};
  var video = document.getElementById("video");
  var startButton = document.getElementById("start");
  var byGroup = {};
  for (var i = 0; i < config.renditions.length; i++) byGroup[config.renditions[i].group] = config.renditions[i];
  var groups = config.renditions.map(function (r) { return r.group; }).reverse(); // lowest first

  var parentOrigin = "*";
  try {
    if (location.ancestorOrigins && location.ancestorOrigins.length > 0) parentOrigin = location.ancestorOrigins[0];
    else if (document.referrer) parentOrigin = new URL(document.referrer).origin;
  } catch (e) {}
  var embedderHost = "";
  try { embedderHost = parentOrigin === "*" ? "" : new URL(parentOrigin).hostname; } catch (e) {}

  var state = {
    muted: config.muted, volume: 0.5, paused: true,
    selected: config.autoGroup, current: config.autoStart,
    online: config.live, latency: config.latencySeconds, autoEpoch: config.autoEpoch,
    userPaused: config.paused, started: false, blockedTold: false, ready: false
  };
  var stats = { frames: 0, at: 0, fps: 0, bitsIn: [], kbps: 0 };

  function el(id) { return document.getElementById(id); }
  function showError(message) { var box = el("error"); box.textContent = message; box.style.display = "flex"; }
  function slate(text) { var s = el("slate"); s.textContent = text; s.style.display = text ? "flex" : "none"; }
  function renderAudio() { var a = el("audio"); a.textContent = state.muted ? "MUTED" : "SOUND ON " + Math.round(state.volume * 100) + "%"; a.setAttribute("data-volume", String(state.volume)); }

  function bufferAhead() {
    var b = video.buffered, t = video.currentTime;
    for (var i = 0; i < b.length; i++) if (b.start(i) <= t + 0.1 && b.end(i) > t) return Math.max(0, b.end(i) - t);
    return 0;
  }
  /** The codecs of the picture on screen, which lags the rendition being fetched by the buffer. */
  function shownCodecs() {
    var now = byGroup[state.current];
    if (now && now.width === video.videoWidth && now.height === video.videoHeight) return now.codecs;
    for (var i = 0; i < config.renditions.length; i++) {
      var r = config.renditions[i];
      if (r.width === video.videoWidth && r.height === video.videoHeight) return r.codecs;
    }
    return byGroup[state.current] ? byGroup[state.current].codecs : "";
  }
  function playbackStats() {
    var q = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
    var buffer = bufferAhead();
    return {
      backendVersion: "sim-1",
      bufferSize: Math.round(buffer * 100) / 100,
      codecs: shownCodecs(),
      displayResolution: video.clientWidth + "x" + video.clientHeight,
      fps: stats.fps,
      hlsLatencyBroadcaster: Math.round((state.latency + buffer) * 100) / 100,
      latencyMode: "low",
      playbackRate: stats.kbps,
      skippedFrames: q ? q.droppedVideoFrames : 0,
      videoResolution: video.videoWidth ? video.videoWidth + "x" + video.videoHeight : ""
    };
  }
  function tell(extra) {
    if (window.parent === window) return;
    var message = {
      source: "sim-player", muted: state.muted, paused: state.paused, volume: state.volume,
      quality: state.selected, qualities: config.qualities, stats: playbackStats(),
      currentTime: video.currentTime, ended: !state.online
    };
    for (var k in extra) message[k] = extra[k];
    window.parent.postMessage(message, parentOrigin);
  }

  // Painted frames, for the benchmarks: frames the page's rendering took, where the
  // decoder's count goes on while nothing is drawn (a hidden page). A video frame
  // callback runs for each; WebKitGTK 2.50 has the call but never calls back (its
  // GStreamer player), so there each animation frame counts whether the picture is at
  // a frame of the rendition it had not been at before: at most the rendering's rate
  // (which WebKit holds to 30 a second in a frame of another origin) and the video's.
  if (config.countPainted) {
    var called = 0, seen = 0, lastFrame = -1;
    var playerId = Math.random().toString(36).slice(2, 12) || "p";
    if (typeof video.requestVideoFrameCallback === "function") {
      var onFrame = function () { called++; video.requestVideoFrameCallback(onFrame); };
      video.requestVideoFrameCallback(onFrame);
    }
    var onAnimationFrame = function () {
      var shown = null;
      for (var r = 0; r < config.renditions.length; r++) {
        var c = config.renditions[r];
        if (c.width === video.videoWidth && c.height === video.videoHeight && (!shown || c.group === state.current)) shown = c;
      }
      if (shown && !video.paused) {
        var frame = Math.floor(video.currentTime * shown.framerate);
        if (frame !== lastFrame) seen++;
        lastFrame = frame;
      }
      requestAnimationFrame(onAnimationFrame);
    };
    requestAnimationFrame(onAnimationFrame);
    setInterval(function () {
      var q = "channel=" + encodeURIComponent(config.channel) + "&player=" + playerId + "&frames=" + (called > 0 ? called : seen);
      fetch(config.paintedPath + "?" + q, { method: "POST", cache: "no-store" }).catch(function () {});
    }, 1000);
  }

  // Shown frames per second, and the bit rate of what arrived in the last few seconds.
  setInterval(function () {
    var q = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
    var now = performance.now();
    if (q) {
      var shown = q.totalVideoFrames - q.droppedVideoFrames;
      if (stats.at > 0) stats.fps = Math.max(0, Math.round(((shown - stats.frames) * 1000) / (now - stats.at)));
      stats.frames = shown;
    }
    stats.at = now;
    var recent = stats.bitsIn.filter(function (s) { return now - s.at < 6000; });
    stats.bitsIn = recent;
    var seconds = recent.length * config.segmentSeconds;
    stats.kbps = seconds > 0 ? Math.round(recent.reduce(function (sum, s) { return sum + s.bits; }, 0) / seconds / 1000) : 0;
    if (state.ready) tell({});
  }, 1000);

  // Autoplay needs the documented minimum size and a visible player. Until the
  // first intersection report the player cannot know, so it does not decide.
  var visibleShare = 0, visibilityKnown = false;
  if (typeof IntersectionObserver === "function") {
    new IntersectionObserver(function (entries) {
      visibleShare = entries[entries.length - 1].intersectionRatio;
      visibilityKnown = true;
      maybeAutoplay();
    }, { threshold: [0, 0.25, 0.5, 0.75, 1] }).observe(video);
  } else {
    visibleShare = 1;
    visibilityKnown = true;
  }
  function autoplayAllowed() {
    if (config.startedByUser) return true;
    return document.visibilityState === "visible" && visibleShare >= 0.5 &&
      window.innerWidth >= config.minWidth && window.innerHeight >= config.minHeight;
  }
  function showStart(shown) { startButton.style.display = shown ? "flex" : "none"; }
  // A frame's first reports of its size and visibility can come before its
  // embedder has placed it; a refusal waits for them to settle.
  var blockTimer = null;
  function maybeAutoplay() {
    if (!state.ready || !visibilityKnown || state.started || state.userPaused || !state.online) return;
    if (autoplayAllowed()) { showStart(false); startPlayback(); return; }
    if (state.blockedTold || blockTimer !== null) return;
    blockTimer = setTimeout(function () {
      blockTimer = null;
      if (state.started || state.userPaused || !state.online) return;
      if (autoplayAllowed()) { startPlayback(); return; }
      showStart(true);
      state.blockedTold = true;
      tell({ event: "playbackBlocked" });
    }, 500);
  }
  window.addEventListener("resize", maybeAutoplay);
  document.addEventListener("visibilitychange", maybeAutoplay);

  function startPlayback() {
    state.started = true;
    state.userPaused = false;
    showStart(false);
    ensureStream();
    var attempt = video.play();
    if (attempt && attempt.catch) attempt.catch(function () {
      // The browser refused (an audible start without a gesture): stay muted and try again.
      if (!video.muted) { video.muted = true; state.muted = true; renderAudio(); video.play().catch(function () {}); tell({}); }
      else { state.started = false; showStart(true); tell({ event: "playbackBlocked" }); }
    });
  }
  startButton.addEventListener("click", function () { startPlayback(); });
  video.addEventListener("click", function () { if (video.paused) startPlayback(); });

  video.addEventListener("play", function () { state.paused = false; tell({ event: "play", eventData: { sessionId: "sim-" + config.channel } }); });
  video.addEventListener("playing", function () { tell({ event: "playing" }); });
  video.addEventListener("pause", function () { state.paused = true; tell({ event: "pause" }); });

  // The stream: one source buffer, segments appended one at a time.
  var mediaSource = null, sourceBuffer = null, openCodecs = "", loading = false, nextSeq = 0, appendedGroup = "";
  function ensureStream() {
    if (mediaSource) return;
    mediaSource = new MediaSource();
    mediaSource.addEventListener("sourceopen", pump);
    video.src = URL.createObjectURL(mediaSource);
  }
  function append(bytes) {
    return new Promise(function (resolve, reject) {
      var done = function () { sourceBuffer.removeEventListener("error", fail); resolve(); };
      var fail = function () { sourceBuffer.removeEventListener("updateend", done); reject(new Error("append failed")); };
      sourceBuffer.addEventListener("updateend", done, { once: true });
      sourceBuffer.addEventListener("error", fail, { once: true });
      sourceBuffer.appendBuffer(bytes);
    });
  }
  function readControl(response) {
    var latency = Number(response.headers.get("X-Sim-Latency"));
    if (Number.isFinite(latency)) state.latency = latency;
    var epoch = Number(response.headers.get("X-Sim-Auto-Epoch"));
    // Twitch's player falls back to Auto now and then by itself; the simulator's control says when.
    if (Number.isFinite(epoch) && epoch > state.autoEpoch) { state.autoEpoch = epoch; state.selected = config.autoGroup; tell({}); }
  }
  function wanted() {
    if (state.selected !== config.autoGroup) return state.selected;
    return state.current;
  }
  function climb() {
    // A simulated line is never short of bandwidth, so Auto climbs to the source.
    if (state.selected !== config.autoGroup) return;
    var at = groups.indexOf(state.current);
    if (at >= 0 && at + 1 < groups.length && bufferAhead() > 0.5) state.current = groups[at + 1];
  }
  function fetchBytes(url) {
    return fetch(url, { cache: "no-store" }).then(function (response) {
      readControl(response);
      if (response.status === 404 && response.headers.get("X-Sim-Live") === "0") return null;
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    });
  }
  function pump() {
    // Like a live player: no downloads while paused by the user or offline, and
    // about one segment ahead of the play position otherwise.
    if (!mediaSource || mediaSource.readyState !== "open" || loading || state.userPaused || !state.online) return;
    if (bufferAhead() > config.segmentSeconds * 1.25) return;
    loading = true;
    var group = wanted();
    var rendition = byGroup[group];
    var index = nextSeq % config.segmentsPerClip;
    var q = "channel=" + encodeURIComponent(config.channel) + "&group=" + encodeURIComponent(group);
    var step = Promise.resolve();
    if (group !== appendedGroup) {
      step = fetchBytes(config.initPath + "?" + q).then(function (init) {
        if (!sourceBuffer) { sourceBuffer = mediaSource.addSourceBuffer('video/mp4; codecs="' + rendition.codecs + '"'); openCodecs = rendition.codecs; }
        else if (openCodecs !== rendition.codecs && sourceBuffer.changeType) { sourceBuffer.changeType('video/mp4; codecs="' + rendition.codecs + '"'); openCodecs = rendition.codecs; }
        return append(init);
      }).then(function () { appendedGroup = group; });
    }
    step.then(function () {
      return fetchBytes(config.segmentPath + "?" + q + "&index=" + index + "&seq=" + nextSeq);
    }).then(function (bytes) {
      if (bytes === null) { goneOffline(); return; }
      // Every pass through the clip plays later than the one before.
      sourceBuffer.timestampOffset = Math.floor(nextSeq / config.segmentsPerClip) * config.clipSeconds;
      stats.bitsIn.push({ at: performance.now(), bits: bytes.length * 8 });
      state.current = group;
      return append(bytes).then(function () {
        nextSeq++;
        trimBehind();
        climb();
      });
    }).catch(function () {}).then(function () { loading = false; });
  }
  function trimBehind() {
    // Keep a few seconds behind the play position, as a live player does, so memory stays flat.
    var t = video.currentTime;
    if (t > 30 && !sourceBuffer.updating) { try { sourceBuffer.remove(0, t - 20); } catch (e) {} }
  }
  function goneOffline() {
    if (!state.online) return;
    state.online = false;
    slate(config.displayName + " is offline");
    tell({ event: "ended" });
    tell({ event: "offline" });
  }
  setInterval(function () {
    if (state.online || !state.ready || !config.known) { pump(); return; }
    // Offline: ask now and then whether the channel is back.
    fetchBytes(config.segmentPath + "?channel=" + encodeURIComponent(config.channel) + "&group=" + wanted() + "&index=0&seq=0")
      .then(function (bytes) {
        if (bytes === null) return;
        state.online = true; slate(""); tell({ event: "online" });
        if (!state.userPaused) { state.started = false; maybeAutoplay(); }
      }).catch(function () {});
  }, 500);

  window.addEventListener("message", function (event) {
    if (event.source !== window.parent) return;
    var data = event.data || {};
    if (data.command === "setMuted") {
      if (data.muted) { video.muted = true; state.muted = true; renderAudio(); tell({}); return; }
      // Unmuting asks the simulator whether audible playback is allowed, as a web
      // view that blocks audible autoplay would refuse it silently.
      fetch("/embed/policy").then(function (r) { return r.json(); }).catch(function () { return {}; }).then(function (policy) {
        if (!policy.blockUnmute) { video.muted = false; state.muted = false; }
        renderAudio();
        tell({});
      });
    } else if (data.command === "setVolume") { state.volume = data.volume; video.volume = data.volume; renderAudio(); tell({}); }
    else if (data.command === "play") {
      if (state.started && video.paused) { state.userPaused = false; video.play().catch(function () {}); }
      else if (!state.started) { state.userPaused = false; if (autoplayAllowed()) startPlayback(); else { showStart(true); tell({ event: "playbackBlocked" }); } }
    }
    else if (data.command === "pause") { state.userPaused = true; video.pause(); }
    else if (data.command === "setQuality") {
      if (data.group === config.autoGroup || byGroup[data.group]) { state.selected = data.group; tell({}); }
    }
  });

  video.muted = state.muted;
  video.volume = state.volume;
  renderAudio();

${PARENT_CHECK}
  if (!config.known) slate("Channel not found");
  else if (!config.live) slate(config.displayName + " is offline");

  // A real player frame takes a while to load before it reports ready; tests can
  // stretch that moment to see what the embedding page does meanwhile.
  setTimeout(function () {
    state.ready = true;
    document.body.setAttribute("data-ready", "true");
    tell({ event: "ready" });
    if (!config.known || !config.live) { tell({ event: "offline" }); return; }
    maybeAutoplay();
  }, config.readyDelayMs);
})();
</script></body></html>`;
}
