// PLACEHOLDER until the stream set lands: the real store replaces this file.
import { createContext, useContext, type ReactNode } from "react";
import type { Channel } from "../lib/types";

export type LayoutKey = "1" | "1x2" | "2x2" | "2x3" | "3x3";

export interface StreamEntry {
  id: string;
  channel: Channel;
  isActive: boolean;
}

export interface StreamsContextValue {
  layout: LayoutKey;
  streams: StreamEntry[];
  activeStreamId: string | null;
  setLayout: (layout: LayoutKey) => void;
  addStream: (channel: Channel) => void;
  removeStream: (id: string) => void;
  setActiveStream: (id: string) => void;
  swapStreams: (a: string, b: string) => void;
  getStreamOrder: (id: string) => number;
  isAtMaxCapacity: boolean;
}

const StreamsContext = createContext<StreamsContextValue | null>(null);

export function StreamProvider({ children }: { children: ReactNode }) {
  return <StreamsContext.Provider value={null}>{children}</StreamsContext.Provider>;
}

export function useStreams(): StreamsContextValue {
  const value = useContext(StreamsContext);
  if (!value) throw new Error("useStreams must be used within a StreamProvider");
  return value;
}
