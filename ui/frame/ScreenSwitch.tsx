import { useAuth } from "../session/AuthProvider";
import { LoginScreen } from "../session/LoginScreen";
import { MainLayout } from "./MainLayout";

/** Exactly one screen: the login screen while signed out, the main layout once signed in. */
export function ScreenSwitch() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <MainLayout /> : <LoginScreen />;
}
