import { describe, expect, it } from "vitest";
import { parseWallText, wallText } from "./wallText";

describe("shared wall text", () => {
  it("reads back what it writes", () => {
    const wall = { channels: ["alpha", "beta_2", "gamma"], arrangement: "focus" as const, audible: ["beta_2"] };
    const text = wallText(wall);
    expect(text).toBe("panelora:wall?channels=alpha,beta_2,gamma&arrangement=focus&audible=beta_2");
    expect(parseWallText(`  ${text}\n`)).toEqual({ ok: true, wall });
    expect(wallText({ ...wall, audible: [] })).toBe("panelora:wall?channels=alpha,beta_2,gamma&arrangement=focus");
  });

  it.each([
    { text: "panelora:wall?channels=A,b", wall: { channels: ["a", "b"], arrangement: "grid", audible: [] } },
    {
      text: "panelora:wall?channels=a,b&audible=c,b,b&later=field",
      wall: { channels: ["a", "b"], arrangement: "grid", audible: ["b"] },
    },
    // Several audible channels keep their order, as the shell's check does: the first is the active one.
    {
      text: "panelora:wall?channels=a,b,c&audible=c,A,c",
      wall: { channels: ["a", "b", "c"], arrangement: "grid", audible: ["c", "a"] },
    },
  ])("accepts $text", ({ text, wall }) => {
    expect(parseWallText(text)).toEqual({ ok: true, wall });
  });

  it.each([
    { text: "", error: "This is not a Panelora wall. A wall starts with “panelora:wall?”." },
    { text: "https://example.com/?channels=a", error: "This is not a Panelora wall. A wall starts with “panelora:wall?”." },
    {
      text: `panelora:wall?channels=${"a,".repeat(300)}a`,
      error: "This is not a Panelora wall. A wall starts with “panelora:wall?”.",
    },
    { text: "panelora:wall?arrangement=grid", error: "The wall has no channels." },
    { text: "panelora:wall?channels=", error: "The wall has no channels." },
    { text: "panelora:wall?channels=a,b,c,d,e,f,g,h,i,j", error: "A wall holds at most 9 channels." },
    { text: "panelora:wall?channels=a,<b>", error: "“<b>” is not a Twitch channel name." },
    { text: "panelora:wall?channels=a,,b", error: "“” is not a Twitch channel name." },
    { text: "panelora:wall?channels=a,A", error: "The wall names a channel twice." },
    { text: "panelora:wall?channels=a&channels=b", error: "The wall names “channels” twice." },
    { text: "panelora:wall?channels=a&arrangement=spiral", error: "“spiral” is not an arrangement." },
  ])("refuses $text", ({ text, error }) => {
    expect(parseWallText(text)).toEqual({ ok: false, error });
  });
});
