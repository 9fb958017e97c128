// Running a benchmark's inner part the way the app tests run the real program: in
// scripts/with-session.sh --private-net (Xvfb, its own D-Bus session and keyring, a
// network namespace where ports 1420 and 17420 are ours), passing a JSON config in
// and reading a JSON answer back.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export async function runInSession<T>(script: string, config: unknown, sessionFlags: string[] = []): Promise<T> {
  const work = mkdtempSync(path.join(os.tmpdir(), "panelora-bench-"));
  const configFile = path.join(work, "config.json");
  const outFile = path.join(work, "out.json");
  writeFileSync(configFile, JSON.stringify(config));
  try {
    const status = await new Promise<number | null>((resolve, reject) => {
      const child = spawn(
        path.join(ROOT, "scripts/with-session.sh"),
        [
          "--private-net",
          ...sessionFlags,
          "--",
          path.join(ROOT, "node_modules/.bin/tsx"),
          path.join(ROOT, script),
          "--config",
          configFile,
          "--out",
          outFile,
        ],
        { cwd: ROOT, stdio: ["ignore", "inherit", "pipe"] },
      );
      // The session's D-Bus daemon announces every service it starts; that is not news.
      child.stderr!.setEncoding("utf8").on("data", (chunk: string) => {
        const lines = chunk.split("\n").filter((line) => line !== "" && !/^dbus-daemon\[\d+\]|SpiRegistry daemon/.test(line));
        if (lines.length > 0) process.stderr.write(lines.join("\n") + "\n");
      });
      child.on("error", reject);
      child.on("exit", (code) => resolve(code));
    });
    let answer: string;
    try {
      answer = readFileSync(outFile, "utf8");
    } catch {
      throw new Error(`${script} ended with status ${status} and wrote no figures`);
    }
    return JSON.parse(answer) as T;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
