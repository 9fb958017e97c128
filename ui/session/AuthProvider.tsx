// PLACEHOLDER until the session store lands: the real store replaces this file.
import { createContext, useContext, type ReactNode } from "react";
import type { TwitchUser } from "../lib/types";
import type { DeviceCodeState } from "./deviceCode";

export interface AuthContextValue {
  isAuthenticated: boolean;
  accessToken: string | null;
  user: TwitchUser | null;
  login: () => void;
  logout: () => void;
  deviceCodeState: DeviceCodeState | null;
  cancelDeviceCodeFlow: () => void;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const value: AuthContextValue = {
    isAuthenticated: false,
    accessToken: null,
    user: null,
    login: () => {},
    logout: () => {},
    deviceCodeState: null,
    cancelDeviceCodeFlow: () => {},
  };
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
