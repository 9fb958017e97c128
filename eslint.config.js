// ESLint for the page (ui/), the simulator (sim/), the benchmarks (bench/) and the
// tests (tests/). Beside the usual correctness rules it holds the page's shape: no
// import circles, feature folders that import only shared code, the two stores
// and their own files, and inside a feature sub-folders in layers
// (docs/architecture.md). Run through scripts/lint-ts.sh.
import { readFileSync } from "node:fs";
import js from "@eslint/js";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { defineConfig } from "eslint/config";

// What every feature may import besides its own folder (paths relative to ui/).
const SHARED = ["./lib", "./shell", "./testing"];
// The two stores every feature reads: the session and the stream set.
const STORES = ["./session/AuthProvider.tsx", "./wall/StreamProvider.tsx"];

// Imports from one feature into another that the design wants, each with its reason.
const ALLOWED_CROSSINGS = {
  // A tile draws its channel's chat beside, below or away from the player; the chat
  // panel is the one piece of chat the wall places itself.
  // Where the tiles are too small for a chat each, the wall puts one column beside
  // the grid for them all, and marks each tile with its channel's colour there.
  // Each player tells the chats' schedule it shares the page's frames with them.
  wall: [
    "./chat/ChatPanel.tsx",
    "./chat/sharedColumn/SharedChatColumn.tsx",
    "./chat/sharedColumn/sharedChat.ts",
    "./chat/feed/chatFrames.ts",
  ],
};

// ui/frame composes the features (it places the views and hands them the stores),
// so it is the one folder that may import any of them; nothing imports the frame but
// the entry, ui/main.tsx.
const FEATURES = ["session", "wall", "chat", "discovery", "network"];

const featureZones = FEATURES.map((feature) => ({
  target: `./ui/${feature}`,
  from: "./ui",
  except: [`./${feature}`, ...SHARED, ...STORES, ...(ALLOWED_CROSSINGS[feature] ?? [])],
  message: `ui/${feature} imports shared code (ui/lib, ui/shell), the two stores and its own files only; a crossing the design wants is listed in eslint.config.js with its reason.`,
}));

// The player host is a document of its own origin that runs Twitch's script: it is
// built apart from the page and shares with it only the protocol between them, the
// settings and the policy-violation log. Never the bridge (ui/shell): the host has none.
const playerHostZone = {
  target: "./ui/playerHost",
  from: "./ui",
  except: ["./playerHost", "./lib/playerProtocol.ts", "./lib/settings.ts", "./lib/policyViolations.ts", "./lib/twitchLogin.ts"],
  message:
    "ui/playerHost is a document of its own: it imports its own files and the protocol, settings, violation log and login rule from ui/lib only.",
};

// Inside a feature the same one-way rule holds between its sub-folders: each lists
// the sub-folders it may import, lower parts first, so the rows read as the layers of
// the feature (as in VS Code's layer table). A feature's top files compose the parts
// and no part imports them, except the files in FEATURE_COMMONS. Tests are left out
// (see subfolderRules below).
export const LAYERS = {
  chat: {
    connection: [],
    readingAids: [],
    settings: ["readingAids"],
    // The parsed message (connection's ChatMessage) is what every part below reads.
    decorations: ["connection", "settings"],
    inStep: ["settings"],
    feed: ["connection", "decorations", "inStep", "readingAids", "settings"],
    list: ["decorations", "feed"],
    input: ["connection", "decorations", "inStep"],
    userCard: ["connection", "feed", "list", "input"],
    sharedColumn: ["connection", "feed", "list", "inStep", "input"],
    testing: ["connection"],
  },
  wall: {
    player: [],
    tile: ["player"],
    layout: ["player", "tile"],
    saved: [],
  },
};

// Files on a feature's top that every part of it reads.
const FEATURE_COMMONS = {
  // The stream set and its store, and the wall's icons.
  wall: ["./StreamProvider.tsx", "./streamSet.ts", "./icons.tsx"],
};

// Imports against a feature's layers that the design wants, each with its reason.
const SUBFOLDER_CROSSINGS = {
  chat: {
    // The stored switches are one per community emote service, and the services are
    // listed where they are loaded. The settings menu shows whether emotes move as
    // the program chose it, and its in-step switch speaks for every tile's choice.
    settings: ["./decorations/communityEmotes.ts", "./decorations/useEmoteAnimation.ts", "./inStep/inStepChoice.ts"],
    // The shared column draws the tile chat's own list view.
    sharedColumn: ["./ChatView.tsx"],
  },
};

const subfolderZones = Object.entries(LAYERS).flatMap(([feature, layers]) =>
  Object.entries(layers).map(([folder, below]) => ({
    target: `./ui/${feature}/${folder}`,
    from: `./ui/${feature}`,
    except: [
      `./${folder}`,
      ...below.map((lower) => `./${lower}`),
      ...(FEATURE_COMMONS[feature] ?? []),
      ...(SUBFOLDER_CROSSINGS[feature]?.[folder] ?? []),
    ],
    message: `ui/${feature}/${folder} imports its own files${below.length > 0 ? ` and ${below.join(", ")}` : ""} within ui/${feature}; the layers and each crossing with its reason are in eslint.config.js (LAYERS).`,
  })),
);

// Shared code serves every feature and so imports none of them.
const sharedZones = ["lib", "shell", "testing"].map((folder) => ({
  target: `./ui/${folder}`,
  from: "./ui",
  except: SHARED,
  message: `ui/${folder} is shared by every feature and imports none of them.`,
}));

// Scripts that the test build runs in the real program's page (--test-eval): every .js
// file under tests/ and bench/. Each is the body of an async function (a top-level
// await and return) with `params` and the helpers of tests/harness/page.js in front of
// it, so the helpers' names, as that file lists them, are its globals.
const PAGE_HELPERS = "tests/harness/page.js";
const pageHelperNames = /\/\* exported ([^*]+)\*\//
  .exec(readFileSync(new URL(PAGE_HELPERS, import.meta.url), "utf8"))[1]
  .split(",")
  .map((name) => name.trim());
const pageGlobals = { ...globals.browser, params: "readonly" };

export default defineConfig(
  {
    ignores: ["build/", "dist/", "node_modules/"],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { "import-x": importX },
    settings: {
      // Without these the cycle rule cannot read a TypeScript file's own imports.
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [
        createTypeScriptImportResolver({
          project: ["tsconfig.json", "sim/tsconfig.json", "bench/tsconfig.json"],
          noWarnOnMultipleProjects: true,
        }),
      ],
    },
    rules: {
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      "import-x/no-restricted-paths": ["error", { zones: [...featureZones, ...sharedZones, playerHostZone] }],
      // A leading underscore marks a name that is there for its place (a parameter a
      // signature needs, a property left out of a rest), as the compiler's own
      // unused-name checks already accept.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    // The two rules for hooks as React runs them. The plugin's recommended set adds
    // the React Compiler's checks (no ref read while rendering, no state set in an
    // effect): the page is not built with that compiler, and its row window reads
    // measured sizes from refs while rendering on purpose.
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // The layers inside each feature, beside the zones above (a rule's options in a
    // later block replace the earlier ones, so every zone is given again). A test sets
    // up what surrounds the part it tests (the grid around a tile, the tiles' panels
    // beside the shared column), so tests are held by the feature zones alone.
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/**/*.test.{ts,tsx}"],
    rules: {
      "import-x/no-restricted-paths": ["error", { zones: [...featureZones, ...sharedZones, playerHostZone, ...subfolderZones] }],
    },
  },
  {
    // A plain module holds state and rules that any code can use and test without a
    // renderer; React belongs in views (.tsx) and in hooks (use*.ts) over such modules.
    // feedRegistry.ts waits for the feed's rework, which settles how a panel hands its
    // feed to the shared column.
    files: ["ui/**/*.ts"],
    ignores: ["ui/**/use*.ts", "ui/**/*.test.ts", "ui/**/testing/**", "ui/chat/feed/feedRegistry.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^react(-dom)?(/.*)?$",
              message: "Only views (.tsx) and hooks (use*.ts) import React; put the hook in a use*.ts beside this module.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["sim/**/*.ts", "bench/**/*.ts", "tests/**/*.ts", "scripts/**/*.{ts,mjs}", "*.{js,ts}"],
    languageOptions: { globals: globals.node },
  },
  {
    // Tests and benchmarks read raw JSON (simulator answers, DevTools protocol
    // messages) and assert on it; a wrong field fails the assertion, so typing every
    // answer would add words and catch nothing.
    files: [
      "**/*.test.{ts,tsx}",
      "ui/**/testing/**",
      "sim/src/testClient.ts",
      "sim/src/controlClient.ts",
      "tests/**",
      "bench/**",
      "scripts/**",
    ],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
  {
    // The helpers themselves: a plain script whose top-level names the page scripts use.
    files: [PAGE_HELPERS],
    languageOptions: { sourceType: "script", globals: pageGlobals },
  },
  {
    files: ["tests/**/*.js", "bench/**/*.js"],
    ignores: [PAGE_HELPERS],
    languageOptions: {
      sourceType: "module",
      parserOptions: { ecmaFeatures: { globalReturn: true } },
      globals: { ...pageGlobals, ...Object.fromEntries(pageHelperNames.map((name) => [name, "readonly"])) },
    },
    // Helpers and script share one function body, so a script's own top-level `sleep`
    // beside the helpers' would not even parse (a name declared twice).
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: [
            "Program > VariableDeclaration > VariableDeclarator > Identifier.id",
            "Program > VariableDeclaration > VariableDeclarator > ObjectPattern > Property > Identifier.value",
            "Program > VariableDeclaration > VariableDeclarator > ArrayPattern > Identifier",
            "Program > FunctionDeclaration > Identifier.id",
            "Program > ClassDeclaration > Identifier.id",
          ]
            .map((declared) => `${declared}[name=/^(${[...pageHelperNames, "params"].join("|")})$/]`)
            .join(", "),
          message: `A page script gets this name from ${PAGE_HELPERS} (or the harness's params); declaring it again fails in the page.`,
        },
      ],
    },
  },
  {
    // Playwright reads a fixture's dependencies from the pattern of its first
    // parameter, so a fixture that needs none is written with an empty one.
    files: ["tests/e2e/**"],
    rules: { "no-empty-pattern": "off" },
  },
);
