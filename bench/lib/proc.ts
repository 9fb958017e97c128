// What a benchmark reads about a running program from /proc: its process tree, the
// CPU time of each process in it, and the memory of the whole tree.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

/** Clock ticks per second of the utime/stime fields (100 on every Linux we know, but ask). */
export const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

export interface ProcStat {
  pid: number;
  ppid: number;
  /** The kernel's short name: at most 15 characters ("WebKitWebProces"). */
  comm: string;
  /** User plus system CPU time, in clock ticks. */
  cpuTicks: number;
}

/** One process's stat line, or null when it has gone. */
export function readStat(pid: number): ProcStat | null {
  let text: string;
  try {
    text = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The name sits in parentheses and may itself contain spaces or parentheses.
  const open = text.indexOf("(");
  const close = text.lastIndexOf(")");
  const fields = text.slice(close + 2).split(" ");
  // After the name: state(3) ppid(4) ... utime(14) stime(15), counted from 1.
  return {
    pid,
    comm: text.slice(open + 1, close),
    ppid: Number(fields[1]),
    cpuTicks: Number(fields[11]) + Number(fields[12]),
  };
}

/** The process and every descendant still running (WebKit's helpers run under bwrap, two levels down). */
export function processTree(root: number): ProcStat[] {
  const all: ProcStat[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readStat(Number(name));
    if (stat) all.push(stat);
  }
  const children = new Map<number, ProcStat[]>();
  for (const stat of all) {
    const list = children.get(stat.ppid) ?? [];
    list.push(stat);
    children.set(stat.ppid, list);
  }
  const found: ProcStat[] = [];
  const self = all.find((s) => s.pid === root);
  if (!self) return found;
  const queue = [self];
  while (queue.length > 0) {
    const next = queue.shift()!;
    found.push(next);
    queue.push(...(children.get(next.pid) ?? []));
  }
  return found;
}

/**
 * Memory of one process in KiB from smaps_rollup, or zeros when it has gone. PSS splits
 * each shared page among the processes mapping it, so it drops when other programs on
 * the machine use the same libraries; USS (private pages) does not depend on them.
 */
export function memoryKib(pid: number): { pss: number; uss: number } {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { pss: field("Pss"), uss: field("Private_Clean") + field("Private_Dirty") };
  } catch {
    return { pss: 0, uss: 0 };
  }
}

/** The kind of a process in a WebKitGTK program's tree, for reports. */
export function roleOf(stat: ProcStat, root: number): "ui" | "web" | "network" | "gpu" | "other" {
  if (stat.pid === root) return "ui";
  if (stat.comm.startsWith("WebKitWebProces")) return "web";
  if (stat.comm.startsWith("WebKitNetworkPr")) return "network";
  if (stat.comm.startsWith("WebKitGPUProces")) return "gpu";
  return "other";
}

interface CpuSample {
  /** Wall-clock time of the sample, in ms since the epoch (the page reports the same clock). */
  at: number;
  /** Cumulative CPU ticks by role, counting processes that have ended at their last value. */
  ticks: Record<string, number>;
}

/**
 * Samples the CPU time of a program's tree every few hundred milliseconds, so the CPU
 * used within any window whose wall-clock bounds are known afterwards can be read off.
 */
export class CpuSampler {
  private readonly samples: CpuSample[] = [];
  private readonly lastTicks = new Map<number, { role: string; ticks: number }>();
  private timer: NodeJS.Timeout | null = null;

  constructor(
    private readonly root: number,
    private readonly periodMs = 250,
  ) {}

  start(): void {
    this.sample();
    this.timer = setInterval(() => this.sample(), this.periodMs);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private sample(): void {
    for (const stat of processTree(this.root)) {
      this.lastTicks.set(stat.pid, { role: roleOf(stat, this.root), ticks: stat.cpuTicks });
    }
    const ticks: Record<string, number> = {};
    for (const { role, ticks: t } of this.lastTicks.values()) ticks[role] = (ticks[role] ?? 0) + t;
    this.samples.push({ at: Date.now(), ticks });
  }

  /** Cumulative ticks of a role at a moment, interpolated between the samples around it. */
  private ticksAt(role: string, at: number): number {
    const s = this.samples;
    if (s.length === 0) return 0;
    if (at <= s[0].at) return s[0].ticks[role] ?? 0;
    for (let i = 1; i < s.length; i++) {
      if (s[i].at >= at) {
        const a = s[i - 1];
        const b = s[i];
        const share = b.at === a.at ? 1 : (at - a.at) / (b.at - a.at);
        return (a.ticks[role] ?? 0) + share * ((b.ticks[role] ?? 0) - (a.ticks[role] ?? 0));
      }
    }
    return s[s.length - 1].ticks[role] ?? 0;
  }

  /** CPU of a role between two wall-clock moments, in percent of one core. */
  percent(role: string, from: number, to: number): number {
    if (to <= from) return 0;
    const ticks = this.ticksAt(role, to) - this.ticksAt(role, from);
    return (ticks / CLOCK_TICKS / ((to - from) / 1000)) * 100;
  }
}

/** PSS and USS of a whole process tree, in MiB, with the PSS of each role. */
export function treeMemory(root: number): {
  pssMib: number;
  ussMib: number;
  pssByRole: Record<string, number>;
  processes: number;
} {
  const pssByRole: Record<string, number> = {};
  let pss = 0;
  let uss = 0;
  const tree = processTree(root);
  for (const stat of tree) {
    const kib = memoryKib(stat.pid);
    pss += kib.pss;
    uss += kib.uss;
    const role = roleOf(stat, root);
    pssByRole[role] = (pssByRole[role] ?? 0) + kib.pss / 1024;
  }
  return { pssMib: pss / 1024, ussMib: uss / 1024, pssByRole, processes: tree.length };
}
