// Counts every byte the simulator sends over its connections (HTTP heads and
// bodies, WebSocket frames), so a test can compare what a client says it
// downloaded with what it was really sent. Answers to control calls are the
// test's own traffic and are left out, also on a connection that carried
// service requests before or after.

import type { ServerResponse } from "node:http";
import type { Socket } from "node:net";

export type TrafficTotals = { bytes_sent: number };

export class TrafficMeter {
  /** Open connections, each with the bytes written on it that do not count. */
  private readonly open = new Map<Socket, { uncounted: number }>();
  private closed = 0;

  track(socket: Socket): void {
    this.open.set(socket, { uncounted: 0 });
    socket.once("close", () => {
      const entry = this.open.get(socket);
      this.open.delete(socket);
      if (entry) this.closed += written(socket) - entry.uncounted;
    });
  }

  /** Leaves out what this response adds to its connection. */
  leaveOut(socket: Socket, res: ServerResponse): void {
    const entry = this.open.get(socket);
    if (!entry) return;
    const before = written(socket);
    res.once("finish", () => {
      entry.uncounted += written(socket) - before;
    });
  }

  reset(): void {
    this.closed = 0;
    for (const [socket, entry] of this.open) entry.uncounted = written(socket);
  }

  totals(): TrafficTotals {
    let sent = this.closed;
    for (const [socket, entry] of this.open) sent += written(socket) - entry.uncounted;
    return { bytes_sent: sent };
  }
}

/** Bytes handed to the connection, including those still queued in it. */
function written(socket: Socket): number {
  return socket.bytesWritten ?? 0;
}
