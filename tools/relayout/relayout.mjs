#!/usr/bin/env node
// Moves ui/chat and ui/wall into sub-folders by what each file is about, and rewrites
// every relative import, mock and dynamic import() that named a moved file, plus the
// paths in ESLint's configuration and the documents' mentions of moved files.
//
// Others add files to both folders while the move waits, so it runs on the merged
// tree: a file under ui/chat or ui/wall that the table below does not place stops the
// run before anything changes, listed, so that it can be given a place first.
//
//   node tools/relayout/relayout.mjs --dry-run   prints the plan, changes nothing
//   node tools/relayout/relayout.mjs             moves (git mv) and rewrites
//   node tools/relayout/relayout.mjs --platform  the same for src/platform's GTK
//                                                program (PLATFORM_FOLDERS), with
//                                                includes, CMake and documents
//
// It refuses to run when any target already exists (the move was made already, or
// half made) or when the work tree has changes, so a run can always be undone with
// `git checkout . && git clean -fd ui` / `git reset --hard`.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import process from "node:process";

// One row per module: the file's name in the flat folder and the sub-folder it goes
// to ("" keeps it where it is). A test named after its module (X.test.ts, X.test.tsx
// beside X.ts or X.tsx) goes with it; a file in a testing/ folder is listed itself.
// A listed file that is gone (another branch removed it) is skipped with a note.
const TABLE = {
  "ui/chat": {
    // A tile's chat panel and the list view it shares with the shared column compose the parts below.
    "": ["ChatPanel.tsx", "ChatView.tsx", "testing/chatMessage.ts"],
    // The EventSub socket, its frames parsed at the edge, the chat's Helix calls.
    connection: ["EventSubChatClient.ts", "eventSubFrames.ts", "chatHelix.ts", "eventSubRecovery.ts"],
    // A channel's lines: prepared once, the list, moderation applied, the draw schedule.
    feed: ["useChatFeed.ts", "chatLine.ts", "channelEvents.ts", "messageWindow.ts", "chatFrames.ts", "feedRegistry.ts", "channelFeed.ts", "recentMessages.ts", "useRecentMessages.ts", "sharedModeration.ts", "sharedSession.ts"],
    // Chat held back until the tile's picture reaches it.
    inStep: ["inStep.ts", "inStepGate.ts", "inStepChoice.ts", "useInStep.ts", "InStepBar.tsx"],
    // Badges and emotes: Twitch's and the community services', their images and animation.
    decorations: [
      "chatBadges.ts",
      "chatDecorations.ts",
      "communityEmotes.ts",
      "emoteImageUrl.ts",
      "serviceFetch.ts",
      "useChannelDecor.ts",
      "emoteAnimation.ts",
      "useEmoteAnimation.ts",
      "emoteCatalogue.ts",
      "useTwitchEmotes.ts",
      "cheermotes.ts",
      "sevenTvEvents.ts",
      "sevenTvLive.ts",
      "sourceDecor.ts",
      "sourcePictures.ts",
    ],
    // The drawn list: rows, the row window, following the newest.
    list: [
      "ChatRows.tsx",
      "rowElement.ts",
      "rowWindow.ts",
      "useRowWindow.ts",
      "useFollowEnd.ts",
      "userInput.ts",
      "panelRules.ts",
    ],
    // Highlight words and pause on hover.
    readingAids: ["highlightWords.ts", "hoverPause.ts", "useHoverPause.ts"],
    // Typing a message: the input bar, Tab completion, the emote picker.
    input: ["ChatInputBar.tsx", "inputRules.ts", "completion.ts", "EmotePicker.tsx", "pickerPosition.ts", "emoteGrid.ts"],
    // The card a sender's name opens.
    userCard: ["UserCard.tsx", "userChannel.ts"],
    // The stored chat settings and the header's menu for them.
    settings: ["chatSettings.ts", "useChatSettings.ts", "ChatSettingsMenu.tsx"],
    // One column for every shown channel's chat.
    sharedColumn: ["SharedChatColumn.tsx", "sharedChat.ts", "sessionChat.ts"],
  },
  "ui/wall": {
    // The stream set and its store, read by every part of the wall and by other features.
    "": ["StreamProvider.tsx", "streamSet.ts", "icons.tsx"],
    // The wall kept per account: the document, restore and writes.
    saved: ["savedWall.ts", "wallKeeper.ts", "SavedWall.tsx"],
    // The grid: arrangements, drag and keys, how the tiles and chats fit the window.
    layout: [
      "StreamGrid.tsx",
      "SortableTile.tsx",
      "EmptySlot.tsx",
      "focusLayout.ts",
      "keyboardMove.ts",
      "wallFit.ts",
      "useSettled.ts",
    ],
    // One tile: its chat's place, header, menus, statistics and volume.
    tile: [
      "StreamTile.tsx",
      "TileMenu.tsx",
      "TileLatency.tsx",
      "TileQualityMenu.tsx",
      "TileStats.tsx",
      "VolumeControl.tsx",
      "streamStats.ts",
      "useStreamStats.ts",
      "tileGeometry.ts",
      "tileHeaderPlan.ts",
      "TileSharedChat.tsx",
      "TileSessionChat.tsx",
      "useDismiss.ts",
    ],
    // The player in its host frame, and what the wall asks of it: quality, stalls, latency.
    player: [
      "TwitchPlayerView.tsx",
      "hostedPlayer.ts",
      "playerReadiness.ts",
      "stallWatch.ts",
      "qualityPolicy.ts",
      "tileVideo.ts",
      "videoSettings.ts",
      "useVideoSettings.ts",
      "testing/fakePlayerHost.ts",
    ],
  },
};

// Where imports are rewritten: code in these folders and the configuration files.
const CODE_ROOTS = ["ui", "tests", "bench", "sim"];
const CODE_EXTENSIONS = [".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs"];
const CONFIG_FILES = ["vite.config.ts", "vitest.config.ts", "vitest.workspace.ts", "playwright.config.ts", "eslint.config.js"];
// ESLint's zones name files relative to ui/ ("./chat/ChatPanel.tsx") or to the root.
const CONFIG_BASES = ["", "ui"];
const DOC_GLOBS = [
  { dir: "docs", ext: ".md" },
  { dir: "tests/harness", ext: ".md" },
  { dir: "bench", ext: ".md" },
];
const DOC_FILES = ["README.md"];
// What an extensionless specifier may name, in the bundler's order.
const RESOLVE_EXTENSIONS = [".ts", ".tsx", ".d.ts", ".js", ".jsx", ".mjs", ".json"];

const TEST_SUFFIXES = [".test.ts", ".test.tsx"];

// With --platform: the GTK program's backend in one folder. GLib's helpers, the
// libsecret token store and the OpenGL probe serve the GTK and WebKitGTK program
// alone, so they join src/platform/gtk; the system helpers (posix, linux) and the
// Windows backend stay. Every file in a listed folder moves, new ones included.
const PLATFORM_FOLDERS = {
  "src/platform/glib": "src/platform/gtk",
  "src/platform/secret": "src/platform/gtk",
  "src/platform/gl": "src/platform/gtk",
};
// Where the moved files are named: includes in the C++ (src/, tests/, tools/, bench/),
// the source lists in CMake, and the documents.
const CPP_ROOTS = ["src", "tests", "tools", "bench"];
const CPP_EXTENSIONS = [".cpp", ".hpp", ".h", ".c", ".cc"];
const CMAKE_FILES = ["CMakeLists.txt", "tests/CMakeLists.txt"];

function fail(lines) {
  for (const line of lines) console.error(line);
  process.exit(1);
}

function git(root, args) {
  return execFileSync("git", args, { cwd: root, encoding: "utf8" });
}

function posix(p) {
  return p.split(path.sep).join("/");
}

function walk(root, dir, accept, out = []) {
  const full = path.join(root, dir);
  if (!existsSync(full)) return out;
  for (const entry of readdirSync(full, { withFileTypes: true })) {
    if (entry.name === "node_modules" || entry.name === "__pycache__" || entry.name.startsWith(".")) continue;
    const rel = posix(path.join(dir, entry.name));
    if (entry.isDirectory()) walk(root, rel, accept, out);
    else if (accept(rel)) out.push(rel);
  }
  return out;
}

function stem(file) {
  return file.replace(/\.(tsx?|jsx?)$/, "");
}

/** Every move as old path → new path (both relative to the repository's root), with what could not be placed. */
export function planMoves(root, table = TABLE) {
  const moves = new Map();
  const notes = [];
  // Targets there already: the move was made (or half made) before.
  const taken = [];
  const present = new Set();
  for (const feature of Object.keys(table)) {
    for (const file of walk(root, feature, () => true)) present.add(file);
  }
  for (const [feature, folders] of Object.entries(table)) {
    for (const [folder, files] of Object.entries(folders)) {
      for (const file of files) {
        const from = `${feature}/${file}`;
        const to = folder === "" ? from : `${feature}/${folder}/${file}`;
        if (!present.has(from)) {
          if (from !== to && present.has(to)) taken.push(to);
          else notes.push(`not present, skipped: ${from}`);
          continue;
        }
        moves.set(from, to);
        for (const suffix of TEST_SUFFIXES) {
          const test = `${stem(from)}${suffix}`;
          if (present.has(test)) moves.set(test, `${stem(to)}${suffix}`);
        }
      }
    }
  }
  for (const [from, to] of moves) if (from !== to && present.has(to)) taken.push(to);
  const unmapped = [...present].filter((file) => !moves.has(file) && !taken.includes(file)).sort();
  return { moves, unmapped, notes, taken };
}

/** The file a relative specifier names, as a path relative to the root, or null. */
function resolveSpecifier(root, fromDir, specifier, exists) {
  const base = posix(path.normalize(path.join(fromDir, specifier)));
  if (exists(base) && !isDirectory(root, base)) return base;
  for (const ext of RESOLVE_EXTENSIONS) {
    if (exists(base + ext)) return base + ext;
  }
  // A ".js" specifier may name its TypeScript source (the compiler's own convention).
  const js = /\.(m|c)?js$/.exec(base);
  if (js) {
    const bare = base.slice(0, -js[0].length);
    for (const ext of [".ts", ".tsx"]) if (exists(bare + ext)) return bare + ext;
  }
  return null;
}

function isDirectory(root, rel) {
  try {
    return statSync(path.join(root, rel)).isDirectory();
  } catch {
    return false;
  }
}

/** The specifier that names `target` from `fromDir` in the style of `original` (extension kept or left off). */
function specifierFor(fromDir, target, original, originalTarget) {
  let rel = posix(path.relative(fromDir, target));
  if (!rel.startsWith(".")) rel = `./${rel}`;
  const originalExt = path.extname(original);
  const targetExt = path.extname(originalTarget);
  if (originalExt === "") return rel.slice(0, rel.length - targetExt.length).replace(/\/$/, "") || ".";
  if (originalExt !== targetExt) return rel.slice(0, rel.length - targetExt.length) + originalExt;
  return rel;
}

// import … from "x", export … from "x", import "x", import("x"), vi.mock("x"),
// vi.importActual("x"), require("x"): the quoted relative path of each.
const SPECIFIER_PATTERNS = [
  /\b(?:from|import)\s*(["'])(\.{1,2}\/[^"'\n]*)\1/g,
  /\bimport\(\s*(["'])(\.{1,2}\/[^"'\n]*)\1\s*[,)]/g,
  /\bvi\.(?:mock|doMock|unmock|doUnmock|importActual|importMock)(?:<[^>]*>)?\(\s*(["'])(\.{1,2}\/[^"'\n]*)\1/g,
  /\brequire\(\s*(["'])(\.{1,2}\/[^"'\n]*)\1\s*\)/g,
  /\bnew URL\(\s*(["'])(\.{1,2}\/[^"'\n]*)\1\s*,\s*import\.meta\.url/g,
];

function rewriteSpecifiers(root, text, oldFile, newFile, moves, exists) {
  const edits = [];
  const oldDir = path.dirname(oldFile);
  const newDir = path.dirname(newFile);
  for (const pattern of SPECIFIER_PATTERNS) {
    for (const match of text.matchAll(pattern)) {
      // A query (Vite's "?raw", "?url") is not part of the file's name.
      const [specifier, query = null] = match[2].split(/(?=\?)/);
      const target = resolveSpecifier(root, oldDir, specifier, exists);
      if (target === null) continue;
      const movedTarget = moves.get(target) ?? target;
      if (movedTarget === target && oldDir === newDir) continue;
      const next = specifierFor(newDir, movedTarget, specifier, target) + (query ?? "");
      const at = match.index + match[0].indexOf(match[1] + match[2] + match[1]) + 1;
      if (next !== match[2]) edits.push({ at, length: match[2].length, from: match[2], to: next });
    }
  }
  return applyEdits(text, edits);
}

// Quoted paths in configuration files: each is tried against every base and rewritten
// where one names a moved file.
function rewriteConfig(root, text, moves, exists) {
  const edits = [];
  for (const match of text.matchAll(/(["'])(\.\/[^"'\n]+)\1/g)) {
    const specifier = match[2];
    for (const base of CONFIG_BASES) {
      const target = resolveSpecifier(root, base || ".", specifier, exists);
      if (target === null || !moves.has(target)) continue;
      const next = specifierFor(base || ".", moves.get(target), specifier, target);
      if (next !== specifier) edits.push({ at: match.index + 1, length: specifier.length, from: specifier, to: next });
      break;
    }
  }
  return applyEdits(text, edits);
}

// A document names a file by its path from the root ("ui/chat/rowElement.ts"), with or
// without its extension.
function rewriteDoc(text, moves) {
  const edits = [];
  for (const match of text.matchAll(/\bui\/(?:chat|wall)\/[A-Za-z0-9_./-]*[A-Za-z0-9_]/g)) {
    const mention = match[0];
    let to = moves.get(mention);
    if (to === undefined) {
      const ext = RESOLVE_EXTENSIONS.find((e) => moves.has(mention + e));
      if (ext !== undefined) to = moves.get(mention + ext).slice(0, -ext.length);
    }
    if (to !== undefined && to !== mention) edits.push({ at: match.index, length: mention.length, from: mention, to });
  }
  return applyEdits(text, edits);
}

function applyEdits(text, edits) {
  const unique = [...new Map(edits.map((edit) => [edit.at, edit])).values()].sort((a, b) => b.at - a.at);
  let out = text;
  for (const edit of unique) out = out.slice(0, edit.at) + edit.to + out.slice(edit.at + edit.length);
  return { text: out, edits: unique.reverse() };
}

/** Every file to rewrite, old path → { newPath, text, edits }, computed on the tree before any move. */
export function planRewrites(root, moves) {
  const exists = (rel) => existsSync(path.join(root, rel));
  const rewrites = new Map();
  const code = CODE_ROOTS.flatMap((dir) => walk(root, dir, (rel) => CODE_EXTENSIONS.some((ext) => rel.endsWith(ext))));
  for (const file of code) {
    const text = readFileSync(path.join(root, file), "utf8");
    const newFile = moves.get(file) ?? file;
    const result = rewriteSpecifiers(root, text, file, newFile, moves, exists);
    if (result.edits.length > 0) rewrites.set(file, { newFile, ...result });
  }
  for (const file of CONFIG_FILES.filter(exists)) {
    const text = readFileSync(path.join(root, file), "utf8");
    const result = rewriteConfig(root, text, moves, exists);
    if (result.edits.length > 0) rewrites.set(file, { newFile: file, ...result });
  }
  const docs = [...DOC_GLOBS.flatMap(({ dir, ext }) => walk(root, dir, (rel) => rel.endsWith(ext))), ...DOC_FILES.filter(exists)];
  for (const file of docs) {
    const text = readFileSync(path.join(root, file), "utf8");
    const result = rewriteDoc(text, moves);
    if (result.edits.length > 0) rewrites.set(file, { newFile: file, ...result });
  }
  return rewrites;
}

/** The --platform moves: every file of each listed folder into its new one. */
export function planPlatformMoves(root) {
  const moves = new Map();
  const taken = [];
  for (const [from, to] of Object.entries(PLATFORM_FOLDERS)) {
    for (const file of walk(root, from, () => true)) {
      const target = `${to}${file.slice(from.length)}`;
      if (existsSync(path.join(root, target)) || [...moves.values()].includes(target)) taken.push(target);
      moves.set(file, target);
    }
  }
  return { moves, unmapped: [], notes: [], taken };
}

// A moved file named as "platform/glib/x.hpp" (an include) or "src/platform/glib/x.cpp"
// (CMake, the documents).
function rewritePlatformMentions(text, moves) {
  const edits = [];
  for (const match of text.matchAll(/(?<![\w/.-])(?:src\/)?platform\/[A-Za-z0-9_]+\/[A-Za-z0-9_.]+[A-Za-z0-9_]/g)) {
    const mention = match[0];
    const full = mention.startsWith("src/") ? mention : `src/${mention}`;
    const to = moves.get(full);
    if (to === undefined) continue;
    edits.push({ at: match.index, length: mention.length, from: mention, to: mention.startsWith("src/") ? to : to.slice(4) });
  }
  return applyEdits(text, edits);
}

export function planPlatformRewrites(root, moves) {
  const exists = (rel) => existsSync(path.join(root, rel));
  const files = [
    ...CPP_ROOTS.flatMap((dir) => walk(root, dir, (rel) => CPP_EXTENSIONS.some((ext) => rel.endsWith(ext)))),
    ...CMAKE_FILES.filter(exists),
    ...walk(root, "cmake", (rel) => rel.endsWith(".cmake")),
    ...DOC_GLOBS.flatMap(({ dir, ext }) => walk(root, dir, (rel) => rel.endsWith(ext))),
    ...DOC_FILES.filter(exists),
  ];
  const rewrites = new Map();
  for (const file of files) {
    const result = rewritePlatformMentions(readFileSync(path.join(root, file), "utf8"), moves);
    if (result.edits.length > 0) rewrites.set(file, { newFile: moves.get(file) ?? file, ...result });
  }
  return rewrites;
}

function main(argv) {
  const dryRun = argv.includes("--dry-run");
  const platform = argv.includes("--platform");
  const unknown = argv.filter((arg) => arg !== "--dry-run" && arg !== "--platform");
  if (unknown.length > 0) {
    fail([`relayout: unknown argument ${unknown.join(" ")}`, "usage: relayout.mjs [--platform] [--dry-run]"]);
  }
  const root = git(process.cwd(), ["rev-parse", "--show-toplevel"]).trim();

  const { moves, unmapped, notes, taken } = platform ? planPlatformMoves(root) : planMoves(root);
  if (taken.length > 0) {
    fail([
      "relayout: these targets exist already (has the move been made?). Nothing was changed:",
      ...taken.map((to) => `  ${to}`),
    ]);
  }
  if (unmapped.length > 0) {
    fail([
      `relayout: ${unmapped.length} file(s) under ui/chat or ui/wall have no place in the table (tools/relayout/relayout.mjs, TABLE):`,
      ...unmapped.map((file) => `  ${file}`),
      "Add each to a sub-folder's row (a test goes with its module by name) and run again. Nothing was changed.",
    ]);
  }
  const rewrites = platform ? planPlatformRewrites(root, moves) : planRewrites(root, moves);

  const moved = [...moves].filter(([from, to]) => from !== to);
  for (const note of notes) console.log(`note: ${note}`);
  console.log(`# ${moved.length} moves`);
  for (const [from, to] of moved) console.log(`git mv ${from} ${to}`);
  console.log(`# ${rewrites.size} files rewritten`);
  for (const [file, { newFile, edits }] of rewrites) {
    console.log(newFile === file ? file : `${file} (now ${newFile})`);
    for (const edit of edits) console.log(`  ${edit.from} -> ${edit.to}`);
  }
  if (dryRun) return;

  if (git(root, ["status", "--porcelain", "--untracked-files=no"]).trim() !== "") {
    fail(["relayout: the work tree has uncommitted changes; commit or stash them first. Nothing was changed."]);
  }
  for (const [from, to] of moved) {
    execFileSync("mkdir", ["-p", path.dirname(path.join(root, to))]);
    git(root, ["mv", from, to]);
  }
  for (const { newFile, text } of rewrites.values()) writeFileSync(path.join(root, newFile), text);
  // git mv leaves the folders it emptied (ui/wall/testing) on disk.
  for (const [from] of moved) {
    for (let dir = path.dirname(from); dir.split("/").length > 2; dir = path.dirname(dir)) {
      const full = path.join(root, dir);
      if (existsSync(full) && readdirSync(full).length === 0) rmdirSync(full);
    }
  }
  // An include renamed may now sort elsewhere in its block: the formatter puts it back.
  const cpp = [...rewrites.values()].map(({ newFile }) => newFile).filter((f) => CPP_EXTENSIONS.some((e) => f.endsWith(e)));
  if (cpp.length > 0) execFileSync("clang-format", ["-i", ...cpp], { cwd: root, stdio: "inherit" });
  console.log("relayout: done. Review with `git status` and `git diff`, then commit the moves alone.");
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  main(process.argv.slice(2));
}
