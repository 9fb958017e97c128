// The session store: who is signed in, with which token, and the pending
// device-code sign-in. The requests live in sessionApi.ts and deviceFlow.ts;
// this file only holds their state where views can read it.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { setHelixTokenSource } from "../lib/helix";
import { tokenStore } from "../shell/tokenStore";
import { currentClientId, saveClientId } from "./clientId";
import type { TwitchUser } from "../lib/types";
import { SIGNED_OUT, type AuthState } from "./authState";
import type { DeviceCodeState } from "./deviceCode";
import { createDeviceFlow } from "./deviceFlow";
import { createSessionApi } from "./sessionApi";

export interface AuthContextValue {
  isAuthenticated: boolean;
  accessToken: string | null;
  user: TwitchUser | null;
  login: () => void;
  logout: () => void;
  deviceCodeState: DeviceCodeState | null;
  cancelDeviceCodeFlow: () => void;
  /**
   * Stores the user's own Twitch client ID. When that changes the client ID in
   * effect, the session ends: tokens belong to the client they were issued to.
   * Rejects with the shell's error text.
   */
  changeClientId: (clientId: string) => Promise<void>;
  /** Why the user was signed out (the sign-in expired), for the login screen; or null. */
  sessionNotice: string | null;
  /** A stored sign-in is being checked: neither screen is decided yet. */
  restoring: boolean;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export interface AuthProviderProps {
  children: ReactNode;
  /**
   * Called as each session ends, before the store reads signed out. The session
   * knows no feature; the frame passes what the features keep per user. Read once,
   * when the store is created.
   */
  onSessionEnded?: () => void;
}

export function AuthProvider({ children, onSessionEnded }: AuthProviderProps) {
  // One state object per concern: the three session fields change as one value.
  const [auth, setAuth] = useState<AuthState>(SIGNED_OUT);
  const [deviceCodeState, setDeviceCodeState] = useState<DeviceCodeState | null>(null);
  const [sessionNotice, setSessionNotice] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);

  const [{ session, deviceFlow, changeClientId }] = useState(() => {
    const session = createSessionApi(setAuth, { setNotice: setSessionNotice, onSessionEnded, setRestoring });
    const deviceFlow = createDeviceFlow({
      validateAccessToken: session.validateAccessToken,
      publish: setDeviceCodeState,
    });
    const changeClientId = async (clientId: string) => {
      const before = currentClientId().clientId;
      const after = await saveClientId(clientId);
      if (after.clientId === before) return;
      deviceFlow.cancelDeviceCodeFlow();
      session.logout();
    };
    return { session, deviceFlow, changeClientId };
  });

  // Every Helix call of the page renews its token through this session, and the
  // session's refresh and validation timers run while the store is mounted.
  useEffect(() => {
    const stopTimers = session.start();
    const unregister = setHelixTokenSource(session.tokenSource);
    return () => {
      unregister();
      stopTimers();
    };
  }, [session]);

  // Restore runs once per store, also under React's development double mount.
  const restored = useRef(false);
  useEffect(() => {
    if (!restored.current) {
      restored.current = true;
      void session.restoreSession();
    }
  }, [session]);

  // A keyring that answered after the page stopped waiting for it still brings the
  // stored sign-in back, unless the user is signed in or signing in by then: the
  // token store has already dropped an answer older than a sign-in that finished,
  // and a code on the screen is the user's choice to sign in afresh.
  const waitingForCode = useRef(false);
  waitingForCode.current = deviceCodeState !== null;
  const signedInNow = useRef(false);
  signedInNow.current = auth.isAuthenticated;
  useEffect(
    () =>
      tokenStore.onLateSnapshot(() => {
        if (!waitingForCode.current && !signedInNow.current) void session.restoreSession();
      }),
    [session],
  );

  useEffect(() => () => deviceFlow.dispose(), [deviceFlow]);

  // A new sign-in makes the reason for the last sign-out old news.
  const login = useCallback(() => {
    setSessionNotice(null);
    deviceFlow.login();
  }, [deviceFlow]);

  const value = useMemo<AuthContextValue>(
    () => ({
      isAuthenticated: auth.isAuthenticated,
      accessToken: auth.accessToken,
      user: auth.user,
      login,
      logout: session.logout,
      deviceCodeState,
      cancelDeviceCodeFlow: deviceFlow.cancelDeviceCodeFlow,
      changeClientId,
      sessionNotice,
      restoring,
    }),
    [auth, deviceCodeState, session, deviceFlow, login, changeClientId, sessionNotice, restoring],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within an AuthProvider");
  return value;
}
