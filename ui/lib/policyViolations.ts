// Logs what the document's Content-Security-Policy refused, once for each kind (the
// directive and the refused origin): a player or an emote service that keeps trying
// would otherwise fill the console with the same line many times a second.

/** Kinds remembered; past this one more line says that further kinds go unlogged. */
export const MAX_LOGGED_KINDS = 50;

export interface ViolationReport {
  effectiveDirective: string;
  blockedURI: string;
}

/** "inline", "eval", "data" and the like stay as they are; an address becomes its origin. */
export function blockedKind(blockedURI: string): string {
  try {
    const url = new URL(blockedURI);
    return url.origin !== "null" ? url.origin : `${url.protocol.replace(/:$/, "")}`;
  } catch {
    return blockedURI || "(none)";
  }
}

/** Returns the function that takes each report; it logs only the first of each kind. */
export function violationLogger(label: string, log: (...items: unknown[]) => void = console.warn) {
  const seen = new Set<string>();
  let full = false;
  return (report: ViolationReport): void => {
    const kind = `${report.effectiveDirective} ${blockedKind(report.blockedURI)}`;
    if (seen.has(kind) || full) return;
    if (seen.size === MAX_LOGGED_KINDS) {
      full = true;
      log(`${label}: content policy refused more kinds of load; not logging them`);
      return;
    }
    seen.add(kind);
    log(`${label}: content policy refused`, kind);
  };
}

/** Listens for the document's policy violations for the life of the page. */
export function logPolicyViolations(label: string): void {
  const logger = violationLogger(label);
  document.addEventListener("securitypolicyviolation", (event) => logger(event));
}
