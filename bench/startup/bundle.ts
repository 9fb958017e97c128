// The page's files as a build hands them to the UI server: which of them the first
// load fetches (the entry page's script, its preloads and style sheet) and which come
// later (chunks loaded on first use), each with its size before and after Brotli at
// quality 11, as the asset bundle compresses them.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { markdownTable } from "../lib/stats";

/** The goal for the first load's script and style, Brotli-compressed. */
export const FIRST_LOAD_GOAL_KB = 85;

export interface BundleFile {
  name: string;
  firstLoad: boolean;
  bytes: number;
  brotli: number;
}

export function bundleFiles(pageDir: string): BundleFile[] {
  const html = readFileSync(path.join(pageDir, "index.html"), "utf8");
  // The entry page names what the first load fetches: its module script, the modules
  // it preloads, its style sheets.
  const named = new Set([...html.matchAll(/(?:src|href)="\/assets\/([^"]+)"/g)].map((m) => m[1]));
  return readdirSync(path.join(pageDir, "assets"))
    .filter((name) => /\.(js|css)$/.test(name))
    .map((name) => {
      const body = readFileSync(path.join(pageDir, "assets", name));
      const brotli = brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
      return { name, firstLoad: named.has(name), bytes: body.length, brotli };
    })
    .sort((a, b) => Number(b.firstLoad) - Number(a.firstLoad) || b.brotli - a.brotli);
}

const kb = (bytes: number) => (bytes / 1000).toFixed(1);

export function bundleTable(label: string, files: BundleFile[]): string {
  const first = files.filter((f) => f.firstLoad);
  const total = (list: BundleFile[], key: "bytes" | "brotli") => list.reduce((sum, f) => sum + f[key], 0);
  const firstBrotli = total(first, "brotli") / 1000;
  return [
    `Page files of ${label} (KB; Brotli at quality 11). First load: ${firstBrotli.toFixed(1)} KB Brotli ` +
      `(goal ${FIRST_LOAD_GOAL_KB} KB: ${firstBrotli <= FIRST_LOAD_GOAL_KB ? "met" : "not met"}); ` +
      `later, on first use: ${kb(total(files, "brotli") - total(first, "brotli"))} KB.`,
    "",
    markdownTable(
      ["file", "loaded", "KB", "KB Brotli"],
      files.map((f) => [
        f.name.replace(/-[\w-]{8}\./, "."),
        f.firstLoad ? "first load" : "on first use",
        kb(f.bytes),
        kb(f.brotli),
      ]),
    ),
  ].join("\n");
}
