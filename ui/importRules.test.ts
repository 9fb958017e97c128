// @vitest-environment node
// The page's import rules as ESLint applies them (eslint.config.js): a file placed
// virtually at a path imports real modules, and the rule either refuses it or not.
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const eslint = new ESLint({ cwd: root });
const RULES = ["import-x/no-restricted-paths", "no-restricted-imports"];

/** The import rules' findings for `code` as if it were the file at `file`. */
async function refusals(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(root, file) });
  return result.messages.filter((m) => m.ruleId !== null && RULES.includes(m.ruleId)).map((m) => m.ruleId!);
}

const importing = (specifier: string) => `import * as imported from "${specifier}";\nexport const probe = imported;\n`;

describe("layers inside a feature", () => {
  it.each([
    // file, import, refused
    ["ui/chat/connection/probe.ts", "../feed/chatLine", true], // the socket does not know the feed
    ["ui/chat/feed/probe.ts", "../connection/eventSubFrames", false],
    ["ui/chat/decorations/probe.ts", "../list/rowElement", true],
    ["ui/chat/list/probe.ts", "../ChatPanel", true], // a part never imports the panel that composes it
    ["ui/chat/sharedColumn/probe.tsx", "../ChatView", false], // a listed crossing
    ["ui/chat/sharedColumn/probe.tsx", "../ChatPanel", true],
    ["ui/chat/settings/probe.ts", "../decorations/communityEmotes", false], // a listed crossing, by file
    ["ui/chat/settings/probe.ts", "../decorations/chatDecorations", true],
    ["ui/chat/ChatPanel.tsx", "./connection/eventSubFrames", false], // the top composes the parts
    ["ui/wall/player/probe.ts", "../tile/tileGeometry", true],
    ["ui/wall/layout/probe.ts", "../tile/tileGeometry", false],
    ["ui/wall/saved/probe.ts", "../layout/wallFit", true],
    ["ui/wall/tile/probe.ts", "../StreamProvider", false], // the store on top
    ["ui/wall/tile/probe.test.ts", "../layout/wallFit", false], // tests set up what surrounds their part
  ])("%s importing %s: refused %s", async (file, specifier, refused) => {
    expect(await refusals(file, importing(specifier))).toEqual(refused ? ["import-x/no-restricted-paths"] : []);
  });

  it("places every sub-folder of ui/chat and ui/wall in a table without circles", async () => {
    for (const feature of ["chat", "wall"]) {
      const folders = readdirSync(path.join(root, "ui", feature), { withFileTypes: true })
        // A folder that holds no file (left behind by a move) is no part of the feature.
        .filter(
          (entry) => entry.isDirectory() && readdirSync(path.join(entry.parentPath, entry.name), { recursive: true }).length > 0,
        )
        .map((entry) => entry.name);
      const below = new Map<string, string[]>();
      for (const folder of folders) {
        const config = await eslint.calculateConfigForFile(path.join(root, "ui", feature, folder, "probe.ts"));
        const zones: { target: string; except: string[] }[] = config.rules["import-x/no-restricted-paths"][1].zones;
        const zone = zones.find((z) => z.target === `./ui/${feature}/${folder}`);
        expect(zone, `ui/${feature}/${folder} has a row in LAYERS`).toBeDefined();
        below.set(
          folder,
          zone!.except.map((e) => e.slice(2)).filter((e) => e !== folder && !e.includes("/") && !e.includes(".")),
        );
      }
      // A depth-first walk that meets a folder still on its path has found a circle.
      const done = new Set<string>();
      const visit = (folder: string, trail: string[]) => {
        expect(trail, `a circle in ui/${feature}'s layers`).not.toContain(folder);
        if (done.has(folder)) return;
        for (const lower of below.get(folder) ?? []) visit(lower, [...trail, folder]);
        done.add(folder);
      };
      for (const folder of below.keys()) visit(folder, []);
    }
  });
});

describe("React only in views and hooks", () => {
  it.each([
    ["ui/chat/settings/probe.ts", true],
    ["ui/lib/probe.ts", true],
    ["ui/chat/settings/useProbe.ts", false],
    ["ui/chat/settings/Probe.tsx", false],
    ["ui/chat/settings/probe.test.ts", false],
  ])("%s importing react: refused %s", async (file, refused) => {
    expect(await refusals(file, importing("react"))).toEqual(refused ? ["no-restricted-imports"] : []);
  });
});
